// The library's exported C functions, each a thin call into the one AudioEngine of the process.

#include "audiolib/audio_engine.h"
#include "audiolib/bass.h"
#ifdef _WIN32
#include "audiolib/wasapi_backend.h"
#else
#include "audiolib/pulse_backend.h"
#include "audiolib/sdl_backend.h"
#endif

#include <thread>

namespace {

#ifdef _WIN32
// The Windows audio engine; where it does not answer, only device 0 (no sound) opens.
audiolib::OutputBackend* chooseBackend() {
    return new audiolib::WasapiBackend;
}
#else
// The PulseAudio server's output where one answers, SDL's otherwise.
audiolib::OutputBackend* chooseBackend() {
    auto* pulse = new audiolib::PulseBackend;
    if (pulse->available()) {
        return pulse;
    }
    delete pulse;
    return new audiolib::SdlBackend;
}
#endif

// Built on first use and never destroyed: the output thread may still run while the process
// exits.
audiolib::AudioEngine& engine() {
    static auto* backend = chooseBackend();
    static auto* instance = new audiolib::AudioEngine(*backend, audiolib::UserDeviceNumberFile());
    return *instance;
}

// Loading the library starts its output on a thread of its own: connecting to the sound server
// and listing its devices then overlap with what the program does before its first call, which
// waits only for what is left of it.
__attribute__((constructor)) void startOutput() {
    std::thread([] { engine(); }).detach();
}

} // namespace

extern "C" {

int BASS_Init(int device, uint32_t freq, uint32_t, void*, const void*) {
    return engine().init(device, freq);
}

int BASS_Free(void) {
    return engine().free();
}

int BASS_GetDeviceInfo(uint32_t device, BASS_DEVICEINFO* info) {
    const auto found = engine().deviceInfo(device);
    if (!found || !info) {
        return 0;
    }
    *info = {found->name, found->driver, found->flags};
    return 1;
}

uint32_t BASS_StreamCreateFile(int mem, const void* file, uint64_t offset, uint64_t length,
                               uint32_t) {
    return engine().createStream(mem != 0, file, offset, length);
}

int BASS_StreamFree(uint32_t handle) {
    return engine().freeStream(handle);
}

int BASS_ChannelPlay(uint32_t handle, int restart) {
    return engine().play(handle, restart != 0);
}

int BASS_ChannelStop(uint32_t handle) {
    return engine().stop(handle);
}

int BASS_ChannelSetAttribute(uint32_t handle, uint32_t attrib, float value) {
    return engine().setAttribute(handle, attrib, value);
}

} // extern "C"
