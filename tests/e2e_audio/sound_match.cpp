#include "tests/e2e_audio/sound_match.h"

#include <algorithm>
#include <cmath>

namespace {

// A break shifts the clip at most this many samples beyond the silence it puts in.
constexpr long kResumeSlack = 64;
// Sound after a break must be the clip for this long before the walk goes on.
constexpr long kConfirm = 44;

bool same(std::span<const float> recording, std::span<const float> reference, long offset, long t) {
    return std::fabs(recording[t] - placedSample(reference, offset, t)) <= kSameSample;
}

bool explains(std::span<const float> recording, std::span<const float> reference, long offset,
              long begin, long length) {
    if (begin < 0 || begin + length > static_cast<long>(recording.size())) {
        return false;
    }
    for (long t = begin; t < begin + length; ++t) {
        if (!same(recording, reference, offset, t)) {
            return false;
        }
    }
    return true;
}

// Walks from `from` in `step` (+1 or -1) while the recording is the reference, across breaks of
// the sound server's: a run of exact zeros put in, or a few samples left out.
Followed walk(std::span<const float> recording, std::span<const float> reference, long from,
              long offset, long step) {
    const long size = static_cast<long>(recording.size());
    const auto inside = [&](long t) { return t >= 0 && t < size; };
    Followed followed{from, offset, 0, 0};
    long t = step > 0 ? from : from - 1; // the next sample to look at
    for (;;) {
        while (inside(t) && same(recording, reference, offset, t)) {
            t += step;
        }
        followed.end = step > 0 ? t : t + 1;
        followed.offset = offset;
        if (!inside(t)) {
            return followed;
        }
        // The zeros around the first sample that is not the clip: where the clip was near zero
        // itself, a break may have begun a little before.
        long near = t, far = t;
        while (inside(near - step) && recording[near - step] == 0.0f && near != from) {
            near -= step;
        }
        while (inside(far) && recording[far] == 0.0f) {
            far += step;
        }
        const long zeros = (far - near) * step;
        // Forward, zeros put in delay what follows (a larger offset); backward, a smaller one.
        const long expected = offset + step * zeros;
        const long resume = step > 0 ? far : far - kConfirm + 1;
        // Nearest first to where the zeros alone put the clip. Less delay than that means the
        // break also left samples out, at most as many as it put zeros in; more delay, only a few.
        std::optional<long> resumed;
        for (long d = 0; d <= zeros + kResumeSlack && !resumed; ++d) {
            for (const long sign : {-1L, 1L}) {
                const long candidate = expected + sign * step * d;
                const bool possible = sign < 0 || d <= kResumeSlack;
                // Zeros in place of samples leave the clip where it was.
                if (possible && !resumed && (candidate != offset || zeros > 0) &&
                    explains(recording, reference, candidate, resume, kConfirm)) {
                    resumed = candidate;
                }
            }
        }
        if (!resumed) {
            return followed;
        }
        const long moved = (*resumed - offset) * step;
        if (moved >= 0) {
            ++followed.dropouts;
            followed.droppedSamples += moved;
        } else {
            ++followed.skips;
            followed.skippedSamples -= moved;
        }
        offset = *resumed;
        t = far;
    }
}

} // namespace

float placedSample(std::span<const float> reference, long offset, long t) {
    const long i = t - offset;
    return i >= 0 && i < static_cast<long>(reference.size())
               ? reference[static_cast<std::size_t>(i)]
               : 0.0f;
}

std::optional<long> locate(std::span<const float> recording, std::span<const float> reference,
                           long earliest, long latest, long windowBegin, long windowLength) {
    for (long offset = earliest; offset <= latest; ++offset) {
        if (explains(recording, reference, offset, windowBegin, windowLength)) {
            return offset;
        }
    }
    return std::nullopt;
}

std::optional<long> locateOnly(std::span<const float> recording, std::span<const float> reference,
                               long earliest, long latest, long windowBegin, long windowLength) {
    const auto found = locate(recording, reference, earliest, latest, windowBegin, windowLength);
    if (found &&
        locate(recording, reference, *found + 1, latest, windowBegin, windowLength).has_value()) {
        return std::nullopt;
    }
    return found;
}

Followed follow(std::span<const float> recording, std::span<const float> reference, long from,
                long offset) {
    return walk(recording, reference, from, offset, +1);
}

Followed followBack(std::span<const float> recording, std::span<const float> reference, long from,
                    long offset) {
    return walk(recording, reference, from, offset, -1);
}

std::optional<long> firstAbove(std::span<const float> samples, float threshold, long from) {
    for (long i = std::max(from, 0L); i < static_cast<long>(samples.size()); ++i) {
        if (std::fabs(samples[i]) > threshold) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<long> lastAbove(std::span<const float> samples, float threshold, long from) {
    for (long i = static_cast<long>(samples.size()); i-- > std::max(from, 0L);) {
        if (std::fabs(samples[i]) > threshold) {
            return i;
        }
    }
    return std::nullopt;
}

double rms(std::span<const float> samples, long begin, long end) {
    begin = std::max(begin, 0L);
    end = std::min<long>(end, static_cast<long>(samples.size()));
    double sum = 0;
    for (long i = begin; i < end; ++i) {
        sum += double(samples[i]) * samples[i];
    }
    return end > begin ? std::sqrt(sum / double(end - begin)) : 0.0;
}
