// A stand-in for the audio library that the board loads from its folder as bass.dll: each of the
// eight functions calls the real library (the file CALL_STAMPS_LIBRARY names) and writes a line
// "FUNCTION ENTERED RETURNED HANDLE" to the file CALL_STAMPS_LOG, the stamps in milliseconds of
// the monotonic clock (BASS_GetDeviceInfo, asked often by the device list, is not written). So a
// click can be split where the board calls the library: from the button's release to the first
// call, through the calls, and from BASS_ChannelPlay's return to the first sound.

#include "audiolib/bass.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <time.h>

namespace {

double nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void* realFunction(const char* name) {
    static void* const library = [] {
        const char* path = std::getenv("CALL_STAMPS_LIBRARY");
        void* handle = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!handle) {
            std::fprintf(stderr, "call stamps: no library in CALL_STAMPS_LIBRARY (%s)\n",
                         path ? dlerror() : "unset");
            std::abort();
        }
        return handle;
    }();
    return dlsym(library, name);
}

void note(const char* function, double entered, double returned, unsigned handle) {
    static std::mutex lock;
    static std::FILE* const log = [] {
        const char* path = std::getenv("CALL_STAMPS_LOG");
        return path ? std::fopen(path, "a") : nullptr;
    }();
    if (!log) {
        return;
    }
    const std::lock_guard hold(lock);
    std::fprintf(log, "%s %.3f %.3f %u\n", function, entered, returned, handle);
    std::fflush(log);
}

// Calls the real FUNCTION with ARGS and notes when it was entered and when it returned.
template <typename Function, typename... Args>
auto stamped(const char* name, unsigned handle, Args... args) {
    const auto real = reinterpret_cast<Function>(realFunction(name));
    const double entered = nowMs();
    const auto result = real(args...);
    note(name, entered, nowMs(), handle);
    return result;
}

} // namespace

extern "C" {

BASS_EXPORT int BASS_Init(int device, uint32_t freq, uint32_t flags, void* win,
                          const void* dsguid) {
    return stamped<decltype(&BASS_Init)>("BASS_Init", 0, device, freq, flags, win, dsguid);
}
BASS_EXPORT int BASS_Free(void) {
    return stamped<decltype(&BASS_Free)>("BASS_Free", 0);
}
BASS_EXPORT int BASS_GetDeviceInfo(uint32_t device, BASS_DEVICEINFO* info) {
    static const auto real =
        reinterpret_cast<decltype(&BASS_GetDeviceInfo)>(realFunction("BASS_GetDeviceInfo"));
    return real(device, info);
}
BASS_EXPORT uint32_t BASS_StreamCreateFile(int mem, const void* file, uint64_t offset,
                                           uint64_t length, uint32_t flags) {
    return stamped<decltype(&BASS_StreamCreateFile)>("BASS_StreamCreateFile", 0, mem, file, offset,
                                                     length, flags);
}
BASS_EXPORT int BASS_StreamFree(uint32_t handle) {
    return stamped<decltype(&BASS_StreamFree)>("BASS_StreamFree", handle, handle);
}
BASS_EXPORT int BASS_ChannelPlay(uint32_t handle, int restart) {
    return stamped<decltype(&BASS_ChannelPlay)>("BASS_ChannelPlay", handle, handle, restart);
}
BASS_EXPORT int BASS_ChannelStop(uint32_t handle) {
    return stamped<decltype(&BASS_ChannelStop)>("BASS_ChannelStop", handle, handle);
}
BASS_EXPORT int BASS_ChannelSetAttribute(uint32_t handle, uint32_t attrib, float value) {
    return stamped<decltype(&BASS_ChannelSetAttribute)>("BASS_ChannelSetAttribute", handle, handle,
                                                        attrib, value);
}

} // extern "C"
