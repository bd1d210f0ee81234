// Plays a clip through the built library on the default device for a number of seconds, the way
// the board does: Init, a memory stream, play from the start, the volume.
//
//     breaks_play_tone LIBRARY CLIP.mp3 SECONDS

#include "audiolib/bass.h"
#include "bench/common/library_calls.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: breaks_play_tone LIBRARY CLIP.mp3 SECONDS\n");
        return 1;
    }
    const bench::LibraryCalls bass = bench::loadLibrary(argv[1]);
    const std::vector<char> clip = bench::readFile(argv[2]);
    if (!bass.init(-1, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "no output\n");
        return 1;
    }
    const std::uint32_t stream = bass.create(1, clip.data(), 0, clip.size(), 0);
    bass.play(stream, 1);
    bass.volume(stream, BASS_ATTRIBUTE_VOLUME, 1.0f);
    std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[3])));
    bass.close();
    return 0;
}
