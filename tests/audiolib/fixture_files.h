/*
 * Loads MP3 clips from the fixture directory and decodes them whole for the audio tests.
 */
#pragma once

#include "audiolib/mpeg_decoder.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace audiolib::testing {

inline std::vector<std::uint8_t> readFixture(const std::string& name) {
    // A missing file gives an empty vector, not an error.
    std::ifstream in(std::string(AUDIO_FIXTURES) + "/" + name + ".mp3", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every sample the decoder gives, interleaved.
inline std::vector<float> decodeAll(MpegDecoder& decoder) {
    std::vector<float> all;
    std::vector<float> chunk(1000 * decoder.channels());
    // Zero frames end the loop; a short read adds only the frames it gave.
    while (const std::size_t frames = decoder.read(chunk.data(), 1000)) {
        all.insert(all.end(), chunk.begin(), chunk.begin() + frames * decoder.channels());
    }
    return all;
}

} // namespace audiolib::testing
