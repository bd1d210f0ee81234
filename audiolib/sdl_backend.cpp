#include "audiolib/sdl_backend.h"

#include <SDL.h>
#include <chrono>

namespace audiolib {
namespace {

// 256 frames keep the whole path from call to speaker at a few milliseconds; 512 is the fallback
// for a device that refuses the small buffer.
constexpr Uint16 kSmallBuffer = 256;
constexpr Uint16 kLargeBuffer = 512;

// Callbacks while the stream settles, not counted as late.
constexpr unsigned kSettlingCallbacks = 20;
// Late callbacks that show a device cannot keep up with the small buffer.
constexpr unsigned kUnderruns = 2;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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
    return openDevice(device, rate, renderer);
}

bool SdlBackend::openDevice(const std::string* device, unsigned rate, AudioRenderer& renderer) {
    const std::string name = device ? *device : std::string();
    renderer_ = &renderer;
    rate_ = rate;
    lastCallback_ = 0;
    callbacks_ = 0;
    lateCallbacks_ = 0;
    const bool underran = underrunDevices_.count(name) > 0;
    for (const Uint16 frames : {underran ? kLargeBuffer : kSmallBuffer, kLargeBuffer}) {
        SDL_AudioSpec wanted{};
        wanted.freq = static_cast<int>(rate);
        wanted.format = AUDIO_F32SYS;
        wanted.channels = 2;
        wanted.samples = frames;
        wanted.callback = &SdlBackend::callback;
        wanted.userdata = this;
        SDL_AudioSpec given{};
        // No changes allowed: SDL converts to whatever the device takes.
        device_ = SDL_OpenAudioDevice(device ? device->c_str() : nullptr, 0, &wanted, &given, 0);
        if (device_ != 0) {
            bufferFrames_ = given.samples;
            deviceName_ = name;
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
        deviceName_.reset();
    }
}

void SdlBackend::adapt() {
    if (device_ == 0 || bufferFrames_ >= kLargeBuffer || lateCallbacks_ < kUnderruns) {
        return;
    }
    underrunDevices_.insert(*deviceName_);
    const std::string name = *deviceName_;
    close();
    openDevice(name.empty() ? nullptr : &name, rate_, *renderer_);
}

bool SdlBackend::running() {
    return device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING;
}

// A callback that comes more than two buffer periods after the one before it means the device
// ran dry in between.
void SdlBackend::callback(void* self, std::uint8_t* stream, int bytes) {
    auto& backend = *static_cast<SdlBackend*>(self);
    const std::size_t frames = static_cast<std::size_t>(bytes) / (2 * sizeof(float));
    const std::int64_t now = nowNs();
    const std::int64_t last = backend.lastCallback_.exchange(now);
    const auto period = static_cast<std::int64_t>(frames * 1'000'000'000ull / backend.rate_);
    if (backend.callbacks_++ > kSettlingCallbacks && now - last > 2 * period) {
        ++backend.lateCallbacks_;
    }
    backend.renderer_->render(reinterpret_cast<float*>(stream), frames);
}

} // namespace audiolib
