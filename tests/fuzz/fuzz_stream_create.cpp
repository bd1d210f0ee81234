// Arbitrary bytes as a memory stream: creation, playing through the mixer, a restart, decoding to
// the end. Nothing may crash, hang or read outside the bytes.

#include "audiolib/audio_engine.h"
#include "audiolib/pull_backend.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static audiolib::PullBackend output({"Fuzz"});
    static audiolib::AudioEngine engine(output);
    static const bool opened = engine.init(2, 44100);
    if (!opened) {
        return 0;
    }
    // An exact copy, so that reading past the end is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const std::uint32_t stream = engine.createStream(true, bytes.data(), 0, bytes.size());
    if (stream == 0) {
        return 0;
    }
    engine.play(stream, true);
    output.pull(700);
    engine.play(stream, true);
    // At most about a minute of sound: what a fuzzed header can claim is bounded by the bytes.
    for (int block = 0; block < 10000; ++block) {
        const auto mix = output.pull(256);
        if (block > 4 && mix[2 * 255] == 0 && mix[0] == 0) {
            break;
        }
    }
    engine.freeStream(stream);
    return 0;
}
