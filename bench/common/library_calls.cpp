/*
 * Opens a shared library at run time and fills a table of function pointers from it, so a
 * benchmark needs no link to the library it measures. Separately, it reads whole files into
 * memory.
 */
#include "bench/common/library_calls.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <iterator>

namespace bench {
namespace {

// F comes from the declarations in bass.h; dlsym checks only the name, so a library built with
// another signature would still bind.
template <typename F> F bound(void* library, const char* name) {
    auto* function = reinterpret_cast<F>(dlsym(library, name));
    if (!function) {
        std::fprintf(stderr, "%s is missing\n", name);
        std::exit(1);
    }
    return function;
}

} // namespace

LibraryCalls loadLibrary(const char* path) {
    // RTLD_NOW resolves undefined functions here, so a missing dependency fails at loading and not
    // in the middle of a measurement. The handle is never closed, which keeps the pointers valid
    // until the process ends.
    void* library = dlopen(path, RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        std::exit(1);
    }
    LibraryCalls calls{};
    calls.init = bound<decltype(calls.init)>(library, "BASS_Init");
    calls.close = bound<decltype(calls.close)>(library, "BASS_Free");
    calls.info = bound<decltype(calls.info)>(library, "BASS_GetDeviceInfo");
    calls.create = bound<decltype(calls.create)>(library, "BASS_StreamCreateFile");
    calls.release = bound<decltype(calls.release)>(library, "BASS_StreamFree");
    calls.play = bound<decltype(calls.play)>(library, "BASS_ChannelPlay");
    calls.stop = bound<decltype(calls.stop)>(library, "BASS_ChannelStop");
    calls.volume = bound<decltype(calls.volume)>(library, "BASS_ChannelSetAttribute");
    return calls;
}

// A file that cannot be opened gives an empty vector, without a message.
std::vector<char> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace bench
