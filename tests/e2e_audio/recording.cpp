/*
 * Reads raw 16-bit stereo into floats and writes floats as a WAV file, handling the little-endian
 * bytes one by one so that the machine's own byte order does not matter.
 */
#include "tests/e2e_audio/recording.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>

std::vector<float> readRecording(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<float> left;
    left.reserve(bytes.size() / 4);
    // Each step is one stereo frame of four bytes, the right channel's two unread; an incomplete
    // last frame is dropped.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        // Going through unsigned bytes prevents sign extension from spoiling the high byte: 00 80
        // becomes 0x8000, so -32768 and finally -1.0.
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                      static_cast<std::uint8_t>(bytes[i + 1]) << 8);
        left.push_back(static_cast<float>(sample) / 32768.0f);
    }
    return left;
}

namespace {

void put(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.put(static_cast<char>(value >> (8 * i) & 0xFF));
    }
}

} // namespace

bool writeWav(const std::string& path, const std::vector<float>& stereo) {
    std::ofstream out(path, std::ios::binary);
    const std::uint32_t data = static_cast<std::uint32_t>(stereo.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 of header less 8 is 36.
    put(out, 36 + data, 4);
    out.write("WAVEfmt ", 8);
    put(out, 16, 4);
    put(out, 1, 2); // PCM
    put(out, 2, 2);
    put(out, 44100, 4);
    put(out, 44100 * 4, 4);
    put(out, 4, 2);
    put(out, 16, 2);
    out.write("data", 4);
    put(out, data, 4);
    for (const float v : stereo) {
        const long s = std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
        put(out, static_cast<std::uint32_t>(static_cast<std::int16_t>(s)), 2);
    }
    return static_cast<bool>(out);
}
