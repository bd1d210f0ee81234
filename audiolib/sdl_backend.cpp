#include "audiolib/sdl_backend.h"

#include <SDL.h>

namespace audiolib {
namespace {

// 256 frames keep the whole path from call to speaker at a few milliseconds; 512 is the fallback
// for a device that refuses the small buffer.
constexpr Uint16 kBufferFrames[] = {256, 512};

} // namespace

SdlBackend::~SdlBackend() {
    close();
    if (initialised_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

bool SdlBackend::ready() {
    if (!initialised_) {
        // The host program keeps its own handling of SIGINT and SIGTERM.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        initialised_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    return initialised_;
}

std::string SdlBackend::driver() {
    const char* name = ready() ? SDL_GetCurrentAudioDriver() : nullptr;
    return name ? name : "";
}

std::vector<std::string> SdlBackend::devices() {
    std::vector<std::string> names;
    if (!ready()) {
        return names;
    }
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) {
            names.emplace_back(name);
        }
    }
    return names;
}

bool SdlBackend::open(const std::string* device, unsigned rate, AudioRenderer& renderer) {
    if (device_ != 0 || !ready()) {
        return false;
    }
    for (const Uint16 frames : kBufferFrames) {
        SDL_AudioSpec wanted{};
        wanted.freq = static_cast<int>(rate);
        wanted.format = AUDIO_F32SYS;
        wanted.channels = 2;
        wanted.samples = frames;
        wanted.callback = &SdlBackend::callback;
        wanted.userdata = &renderer;
        SDL_AudioSpec given{};
        // No changes allowed: SDL converts to whatever the device takes.
        device_ = SDL_OpenAudioDevice(device ? device->c_str() : nullptr, 0, &wanted, &given, 0);
        if (device_ != 0) {
            bufferFrames_ = given.samples;
            SDL_PauseAudioDevice(device_, 0);
            return true;
        }
    }
    return false;
}

void SdlBackend::close() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
}

bool SdlBackend::running() {
    return device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING;
}

void SdlBackend::callback(void* renderer, std::uint8_t* stream, int bytes) {
    static_cast<AudioRenderer*>(renderer)->render(
        reinterpret_cast<float*>(stream), static_cast<std::size_t>(bytes) / (2 * sizeof(float)));
}

} // namespace audiolib
