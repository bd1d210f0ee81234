/*
 * Turns a button's clip into samples in two ways: straight from the MPEG decoder, to measure it,
 * and through the audio engine, to get what a listener hears. The engine path runs the decoder
 * first, since its frame count and rate decide how much output to pull. A clip the decoder refuses
 * yields an empty result, while an unknown button throws.
 */
#include "tests/e2e_audio/clip_sound.h"

#include "audiolib/audio_engine.h"
#include "audiolib/mpeg_decoder.h"
#include "audiolib/pull_backend.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {
constexpr unsigned kMixRate = 44100;
}

const ClipEntry& soundButton(int button) {
    for (const ClipEntry& entry : ClipCatalogue()) {
        if (entry.button == button) {
            return entry;
        }
    }
    throw std::invalid_argument("no sound button " + std::to_string(button));
}

DecodedClip decodeClip(const ByteBlock& clip) {
    DecodedClip decoded;
    const auto decoder = audiolib::MpegDecoder::open(clip.bytes());
    if (!decoder) {
        return decoded;
    }
    decoded.opened = true;
    decoded.sampleRate = decoder->sampleRate();
    decoded.channels = decoder->channels();
    // The read counts frames, so the block needs 4096 floats for each channel.
    std::vector<float> block(4096 * decoded.channels);
    while (const std::size_t got = decoder->read(block.data(), 4096)) {
        for (std::size_t i = 0; i < got * decoded.channels; ++i) {
            decoded.finite = decoded.finite && std::isfinite(block[i]);
            // A NaN never enters the peak, because max keeps its first argument when the
            // comparison fails; only the finite flag records it.
            decoded.peak = std::max(decoded.peak, static_cast<double>(std::fabs(block[i])));
        }
        decoded.frames += got;
    }
    return decoded;
}

std::vector<float> mixedClip(const ByteBlock& clip) {
    const DecodedClip decoded = decodeClip(clip);
    // Leaving here also keeps the rate of 0 out of the division below.
    if (!decoded.opened) {
        return {};
    }
    // Through the engine on an output we pull ourselves: the very decoding, resampling and start
    // ramp the program's sound goes through. A little over the clip's length covers the
    // resampler's tail.
    const std::size_t frames = decoded.frames * kMixRate / decoded.sampleRate + kMixRate / 10;
    audiolib::PullBackend output{{}};
    audiolib::AudioEngine engine{output};
    engine.init(1, kMixRate);
    const std::uint32_t stream = engine.createStream(true, clip.content(), 0, clip.size());
    engine.play(stream, true);
    std::vector<float> sound;
    sound.reserve(2 * frames);
    // A 48,000 Hz clip of 96,000 frames asks for 88,200 + 4,410 = 92,610 frames; blocks are
    // appended whole, so the result can run past that.
    while (sound.size() < 2 * frames) {
        const auto block = output.pull(4096);
        sound.insert(sound.end(), block.begin(), block.end());
    }
    engine.free();
    return sound;
}

std::vector<float> leftChannel(const std::vector<float>& stereo) {
    std::vector<float> left(stereo.size() / 2);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = stereo[2 * i];
    }
    return left;
}
