#pragma once

#include <optional>
#include <span>

// Finding a known sound in a recording of a sink's monitor. Indices are samples of one channel at
// 44,100 Hz. The board plays its clips at volume 1.0 on sinks at 100 %, so a clip is heard sample
// for sample as the library decodes it, within the 16-bit recording's rounding. On a loaded
// machine the output breaks now and then: a short stretch of exact silence is put in where the
// output was late or stands in for a few samples (a dropout), or a few samples are left out (a
// skip); either may shift what follows but changes no other sample.

// The most a recorded sample may differ from the clip's and still be the clip: -54 dB, far above
// 16-bit rounding and far below any sound.
inline constexpr float kSameSample = 0.002f;

// The reference's sample that sounds at recording index `t` when it starts at `offset`; 0 outside.
float placedSample(std::span<const float> reference, long offset, long t);

// The offset in [earliest, latest] at which the reference explains the recording's samples
// [windowBegin, windowBegin + windowLength) sample for sample; nothing if none does.
std::optional<long> locate(std::span<const float> recording, std::span<const float> reference,
                           long earliest, long latest, long windowBegin, long windowLength);
// The same where exactly one offset does: a window of a nearly periodic sound fits at several.
std::optional<long> locateOnly(std::span<const float> recording, std::span<const float> reference,
                               long earliest, long latest, long windowBegin, long windowLength);

// How far the recording goes on being the reference, placed at `offset`, from index `from`, across
// dropouts and skips.
struct Followed {
    long end = 0;    // the first index the reference no longer explains
    long offset = 0; // the reference's offset there, dropouts included
    int dropouts = 0;
    long droppedSamples = 0; // silence put in
    int skips = 0;
    long skippedSamples = 0; // samples left out
};
Followed follow(std::span<const float> recording, std::span<const float> reference, long from,
                long offset);

// The same walk backwards from `from`: `end` is the earliest index the reference explains, and
// `offset` the reference's offset there.
Followed followBack(std::span<const float> recording, std::span<const float> reference, long from,
                    long offset);

// The first and last index from `from` on whose sample's magnitude exceeds `threshold`.
std::optional<long> firstAbove(std::span<const float> samples, float threshold, long from = 0);
std::optional<long> lastAbove(std::span<const float> samples, float threshold, long from = 0);

// Root mean square over [begin, end), clamped to the samples.
double rms(std::span<const float> samples, long begin, long end);
