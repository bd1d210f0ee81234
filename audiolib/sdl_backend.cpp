#include "audiolib/sdl_backend.h"

#include "audiolib/sdl_library.h"

#include <algorithm>
#include <thread>

namespace audiolib {
namespace {

// 512 frames (11.6 ms) hold on a busy machine where 256 break up; SDL gives the system no
// deeper queue than one buffer.
constexpr Uint16 kBufferFrames = 512;

} // namespace

SdlBackend::~SdlBackend() {
    close(std::chrono::milliseconds(0));
    if (initialised_) {
        sdlLibrary()->QuitSubSystem(SDL_INIT_AUDIO);
    }
}

bool SdlBackend::ready() {
    const SdlLibrary* sdl = sdlLibrary();
    if (!initialised_ && sdl) {
        // The host program keeps its own handling of SIGINT and SIGTERM.
        sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        initialised_ = sdl->InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    return initialised_;
}

std::string SdlBackend::driver() {
    const char* name = ready() ? sdlLibrary()->GetCurrentAudioDriver() : nullptr;
    return name ? name : "";
}

std::vector<OutputDevice> SdlBackend::devices() {
    std::vector<OutputDevice> found;
    if (!ready()) {
        return found;
    }
    const int count = sdlLibrary()->GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        if (const char* name = sdlLibrary()->GetAudioDeviceName(i, 0)) {
            found.push_back({name, name});
        }
    }
    return found;
}

bool SdlBackend::open(const std::string* device, unsigned rate, AudioRenderer& renderer) {
    if (device_ != 0 || !ready()) {
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(rate);
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = kBufferFrames;
    wanted.callback = &SdlBackend::callback;
    wanted.userdata = &renderer;
    SDL_AudioSpec given{};
    // No changes allowed: SDL converts to whatever the device takes.
    device_ =
        sdlLibrary()->OpenAudioDevice(device ? device->c_str() : nullptr, 0, &wanted, &given, 0);
    if (device_ == 0) {
        return false;
    }
    bufferFrames_ = given.samples;
    rate_ = rate;
    sdlLibrary()->PauseAudioDevice(device_, 0);
    return true;
}

// The fade-out is rendered by the next callbacks; closing drops what SDL holds, so wait for two
// buffers to be played first.
void SdlBackend::close(std::chrono::milliseconds limit) {
    if (device_ == 0) {
        return;
    }
    const auto buffers = std::chrono::milliseconds(2 * 1000 * bufferFrames_ / std::max(rate_, 1u));
    std::this_thread::sleep_for(std::min(limit, buffers + std::chrono::milliseconds(5)));
    sdlLibrary()->CloseAudioDevice(device_);
    device_ = 0;
}

bool SdlBackend::running() {
    return device_ != 0 && sdlLibrary()->GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING;
}

void SdlBackend::callback(void* renderer, std::uint8_t* stream, int bytes) {
    const std::size_t frames = static_cast<std::size_t>(bytes) / (2 * sizeof(float));
    static_cast<AudioRenderer*>(renderer)->render(reinterpret_cast<float*>(stream), frames);
}

} // namespace audiolib
