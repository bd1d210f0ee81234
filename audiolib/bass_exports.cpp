// The library's exported C functions, each a thin call into the one AudioEngine of the process.

#include "audiolib/audio_engine.h"
#include "audiolib/bass.h"
#include "audiolib/output_backend_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// The first output of the table whose server is there. SOUNDBOARD_AUDIO_BACKEND=pipewire|pulse|sdl
// (wasapi on Windows) names the output for tests, taken without asking whether its server is
// there; a name not in the table is reported and the usual choice made.
audiolib::OutputBackend* chooseBackend() {
    if (const char* wanted = std::getenv("SOUNDBOARD_AUDIO_BACKEND"); wanted && *wanted) {
        for (const audiolib::OutputBackendRow& row : audiolib::outputBackends()) {
            if (std::strcmp(row.name, wanted) == 0) {
                return row.make().release();
            }
        }
        std::fprintf(stderr, "SOUNDBOARD_AUDIO_BACKEND=%s names no audio output\n", wanted);
    }
    for (const audiolib::OutputBackendRow& row : audiolib::outputBackends()) {
        auto backend = row.make();
        if (row.here(*backend)) {
            return backend.release();
        }
    }
    return nullptr; // not reached: the last row is always there
}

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
