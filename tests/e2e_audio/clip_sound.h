#pragma once

#include "assets/clip_catalogue.h"

#include <cstddef>
#include <vector>

// A sound button's clip as our audio library turns it into sound: the decoded samples at the
// clip's own rate, and the sound as the library's mixer plays it at 44,100 Hz.

// The catalogue entry of 按钮<button>; throws for a number that is no sound button.
const ClipEntry& soundButton(int button);

struct DecodedClip {
    unsigned sampleRate = 0;
    unsigned channels = 0;
    std::size_t frames = 0; // samples per channel
    bool opened = false;    // false: the decoder refused the clip
    bool finite = true;     // no NaN or infinity among the samples
    double peak = 0;
};

// Decodes the whole clip with the library's MPEG decoder, at its own rate.
DecodedClip decodeClip(const ByteBlock& clip);

// The clip played from its start by the library on an output of 44,100 Hz, as interleaved stereo
// floats, to its end (start ramp included).
std::vector<float> mixedClip(const ByteBlock& clip);

// The left channel of interleaved stereo.
std::vector<float> leftChannel(const std::vector<float>& stereo);
