// Plays a clip through the built library on the default device for a number of seconds, the way
// the board does: Init, a memory stream, play from the start, the volume.
//
//     breaks_play_tone LIBRARY CLIP.mp3 SECONDS

#include "audiolib/bass.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

template <typename F> F bound(void* library, const char* name) {
    auto* function = reinterpret_cast<F>(dlsym(library, name));
    if (!function) {
        std::fprintf(stderr, "%s is missing\n", name);
        std::exit(1);
    }
    return function;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: breaks_play_tone LIBRARY CLIP.mp3 SECONDS\n");
        return 1;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<char> clip{std::istreambuf_iterator<char>(in), {}};
    const auto init = bound<decltype(&BASS_Init)>(library, "BASS_Init");
    const auto create = bound<decltype(&BASS_StreamCreateFile)>(library, "BASS_StreamCreateFile");
    const auto play = bound<decltype(&BASS_ChannelPlay)>(library, "BASS_ChannelPlay");
    const auto volume =
        bound<decltype(&BASS_ChannelSetAttribute)>(library, "BASS_ChannelSetAttribute");
    const auto close = bound<decltype(&BASS_Free)>(library, "BASS_Free");
    if (!init(-1, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "no output\n");
        return 1;
    }
    const std::uint32_t stream = create(1, clip.data(), 0, clip.size(), 0);
    play(stream, 1);
    volume(stream, BASS_ATTRIBUTE_VOLUME, 1.0f);
    std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[3])));
    close();
    return 0;
}
