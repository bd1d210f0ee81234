// The library's exported C functions, each a thin call into the one AudioEngine of the process.

#include "audiolib/audio_engine.h"
#include "audiolib/bass.h"
#ifdef _WIN32
#include "audiolib/wasapi_backend.h"
#else
#include "audiolib/pipewire_backend.h"
#include "audiolib/pulse_backend.h"
#include "audiolib/pulse_server.h"
#include "audiolib/sdl_backend.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// The outputs in order of preference: each row names one, makes it, and asks the made one whether
// its sound server is there. The first whose server is there is used.
struct BackendRow {
    const char* name;
    std::unique_ptr<audiolib::OutputBackend> (*make)();
    bool (*here)(audiolib::OutputBackend&);
};

template <typename Backend> std::unique_ptr<audiolib::OutputBackend> make() {
    return std::make_unique<Backend>();
}

template <typename Backend> bool answers(audiolib::OutputBackend& backend) {
    return static_cast<Backend&>(backend).available();
}

bool always(audiolib::OutputBackend&) {
    return true;
}

#ifndef _WIN32
// PipeWire is the sound server when it answers with sinks and PulseAudio's protocol is not served
// by PulseAudio's own daemon (where both run, the daemon drives the cards the desktop uses).
bool pipeWireServes(audiolib::OutputBackend& backend) {
    constexpr std::chrono::milliseconds kPulseAnswerWait{200};
    return static_cast<audiolib::PipeWireBackend&>(backend).available() &&
           audiolib::whichPulseServer(kPulseAnswerWait) != audiolib::PulseServer::PulseAudio;
}
#endif

constexpr BackendRow kBackends[] = {
#ifdef _WIN32
    // The Windows audio engine; where it does not answer, only device 0 (no sound) opens.
    {"wasapi", &make<audiolib::WasapiBackend>, &always},
#else
    // PipeWire itself, Debian's desktop server, pipewire-pulse included: it renders just in time,
    // with no queue to write over.
    {"pipewire", &make<audiolib::PipeWireBackend>, &pipeWireServes},
    // A PulseAudio-protocol server: PulseAudio's own daemon (or one expected to start soon).
    {"pulse", &make<audiolib::PulseBackend>, &answers<audiolib::PulseBackend>},
    // SDL's own drivers where no server answers.
    {"sdl", &make<audiolib::SdlBackend>, &always},
#endif
};

// SOUNDBOARD_AUDIO_BACKEND=pipewire|pulse|sdl (wasapi on Windows) names the output for tests, taken
// without asking whether its server is there; a name not in the table is reported and the usual
// choice made.
audiolib::OutputBackend* chooseBackend() {
    if (const char* wanted = std::getenv("SOUNDBOARD_AUDIO_BACKEND"); wanted && *wanted) {
        for (const BackendRow& row : kBackends) {
            if (std::strcmp(row.name, wanted) == 0) {
                return row.make().release();
            }
        }
        std::fprintf(stderr, "SOUNDBOARD_AUDIO_BACKEND=%s names no audio output\n", wanted);
    }
    for (const BackendRow& row : kBackends) {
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
