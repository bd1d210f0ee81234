// Measures what the board's sound tests recorded, against the clips as our audio library plays
// them. Each command prints its figures as name=value and, where it checks, ends with 1 and the
// reason when the sound is not what a user should hear.
//
//   sound_check where WHAT [HOW]        as `soundboard --where WHAT [HOW]`: where the window's
//                                       controls lie, from its own tables (app/window_places.h)
//   sound_check onset BUTTON            ms from the clip's start to its first sample above -40 dB
//   sound_check wav BUTTON FILE         the clip as the library plays it, as a 44.1 kHz WAV file
//   sound_check heard RECORDING         how loud and how long a recording sounds
//   sound_check switch RECORDING FIRST SECOND PLAYED_MS
//                                       FIRST was cut off by SECOND, and SECOND was stopped
//                                       about PLAYED_MS after it started
//   sound_check breaks RECORDING BUTTON the output's breaks while the clip played in the recording
//   sound_check devices LIBRARY         the device list of bass.dll at LIBRARY, as "number name"

#include "app/window_places.h"
#include "audiolib/bass.h"
#include "tests/e2e_audio/clip_sound.h"
#include "tests/e2e_audio/recording.h"
#include "tests/e2e_audio/sound_match.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <optional>
#include <string>

namespace {

constexpr double kRate = 44100.0;
constexpr float kSilence = 0.001f; // -60 dB: the null sink gives exact zeros when nothing plays
constexpr float kDiffers = 0.01f;  // -40 dB: a sample this loud is heard as sound
constexpr long kMs = 44;

double ms(long samples) {
    return static_cast<double>(samples) * 1000.0 / kRate;
}

int failed(const char* why) {
    std::printf("FAIL: %s\n", why);
    return 1;
}

std::vector<float> clipSound(int button) {
    return leftChannel(mixedClip(soundButton(button).clip));
}

int onset(int button) {
    const auto sound = clipSound(button);
    const auto first = firstAbove(sound, kDiffers);
    std::printf("onset_ms=%.2f\n", first ? ms(*first) : -1.0);
    return first ? 0 : 1;
}

int wav(int button, const std::string& file) {
    return writeWav(file, mixedClip(soundButton(button).clip)) ? 0 : 1;
}

int heard(const std::string& file) {
    const auto recording = readRecording(file);
    long sounding = 0;
    double peak = 0;
    for (std::size_t w = 0; w + kMs <= recording.size(); w += kMs) {
        double windowPeak = 0;
        for (std::size_t i = w; i < w + kMs; ++i) {
            windowPeak = std::max(windowPeak, static_cast<double>(std::fabs(recording[i])));
        }
        peak = std::max(peak, windowPeak);
        sounding += windowPeak > kDiffers ? 1 : 0;
    }
    std::printf("peak=%.5f sounding_ms=%ld recorded_ms=%.0f\n", peak, sounding,
                ms(static_cast<long>(recording.size())));
    return 0;
}

// Where the recording is `clip` sample for sample: searched from the first sound at or after
// `heardFrom`, a millisecond at a time (a dropout may hide the first ones), among the offsets
// [earliest, latest], by default those that put the clip's onset within 100 ms of that sound.
std::optional<long> find(const std::vector<float>& rec, const std::vector<float>& clip,
                         long heardFrom, long& window, std::optional<long> earliest = {},
                         std::optional<long> latest = {}) {
    const auto heardAt = firstAbove(rec, kDiffers, heardFrom);
    const auto onset = firstAbove(clip, kDiffers);
    if (!heardAt || !onset) {
        return std::nullopt;
    }
    const long guess = *heardAt - *onset;
    for (window = *heardAt; window < *heardAt + 50 * kMs; window += kMs) {
        if (const auto at = locateOnly(rec, clip, earliest.value_or(guess - 100 * kMs),
                                       latest.value_or(guess + 100 * kMs), window, kMs)) {
            return at;
        }
    }
    return std::nullopt;
}

// Milliseconds of sound in the recording's [begin, end): the samples that are not silent.
double soundIn(const std::vector<float>& rec, long begin, long end) {
    long sounding = 0;
    for (long t = std::max(begin, 0L); t < end && t < static_cast<long>(rec.size()); ++t) {
        sounding += std::fabs(rec[t]) > kSilence ? 1 : 0;
    }
    return ms(sounding);
}

// The output's breaks heard while a clip played: silence put in and samples left out.
void printBreaks(const char* name, const Followed& back, const Followed& on) {
    std::printf("%s_dropouts=%d %s_silence_put_in_ms=%.1f %s_skips=%d %s_left_out_ms=%.1f\n", name,
                back.dropouts + on.dropouts, name, ms(back.droppedSamples + on.droppedSamples),
                name, back.skips + on.skips, name, ms(back.skippedSamples + on.skippedSamples));
}

// The clip from its start to the end of the recording, with every break of the output on the
// way; where a break cannot be told apart (the clip resumes too far from where it stopped), the
// clip is looked for afresh and the sound in between counts as not the clip.
int breaks(const std::string& file, int button) {
    const auto rec = readRecording(file);
    const auto clip = clipSound(button);
    long window = 0;
    auto at = find(rec, clip, 0, window);
    if (!at) {
        return failed("the clip was not heard as the library decodes it");
    }
    Followed total;
    double followed = 0, unexplained = 0;
    int pieces = 0;
    while (at) {
        const Followed piece = follow(rec, clip, window, *at);
        followed += ms(piece.end - window);
        total.dropouts += piece.dropouts;
        total.droppedSamples += piece.droppedSamples;
        total.skips += piece.skips;
        total.skippedSamples += piece.skippedSamples;
        ++pieces;
        if (piece.end >= static_cast<long>(rec.size())) {
            break;
        }
        at = find(rec, clip, piece.end + 1, window, piece.offset - 10 * kMs,
                  piece.offset + 1000 * kMs);
        unexplained += soundIn(rec, piece.end, at ? window : static_cast<long>(rec.size()));
    }
    std::printf("followed_ms=%.0f pieces=%d dropouts=%d silence_put_in_ms=%.1f skips=%d "
                "left_out_ms=%.1f sound_not_the_clip_ms=%.1f\n",
                followed, pieces, total.dropouts, ms(total.droppedSamples), total.skips,
                ms(total.skippedSamples), unexplained);
    return 0;
}

// The recording holds silence, FIRST from its start, SECOND from its start with FIRST gone within
// a few milliseconds, then silence again while SECOND still had sound to play. Between, only the
// output's breaks.
int switched(const std::string& file, int firstButton, int secondButton, double playedMs) {
    const auto rec = readRecording(file);
    const auto first = clipSound(firstButton);
    const auto second = clipSound(secondButton);

    long window = 0;
    const auto firstAt = find(rec, first, 0, window);
    if (!firstAt) {
        return failed("the first clip was not heard as the library decodes it");
    }
    const Followed begun = followBack(rec, first, window, *firstAt);
    const Followed a = follow(rec, first, window, *firstAt);
    std::printf("first_start_ms=%.1f first_played_ms=%.1f\n", ms(begun.offset),
                ms(a.end - a.offset));
    printBreaks("first", begun, a);
    const double stillSounding = rms(first, a.end - a.offset, a.end - a.offset + 100 * kMs);
    if (stillSounding < 0.02) {
        return failed("the first clip had gone quiet before the second came: pick another");
    }

    // The second clip, from where the first one's fade is surely over.
    const auto secondAt = find(rec, second, a.end + 10 * kMs, window);
    if (!secondAt) {
        return failed("the second clip was not heard as the library decodes it");
    }
    const Followed before = followBack(rec, second, window, *secondAt);
    const Followed b = follow(rec, second, window, *secondAt);
    // From where the recording stops being the first clip to where it is the second alone, all
    // that sounds is the first one's fade (the second clip's first milliseconds are near silent).
    const double overlap = soundIn(rec, a.end, before.end);
    std::printf("second_start_ms=%.1f first_changed_at_ms=%.1f first_heard_beside_second_ms=%.1f\n",
                ms(before.offset), ms(a.end), overlap);
    printBreaks("second", before, b);
    if (overlap > 10) {
        return failed("the first clip went on sounding beside the second");
    }

    // The stop: the second clip's fade, then exact silence to the end of the recording, while
    // the clip had more to play.
    const auto lastSound = lastAbove(rec, kSilence);
    const auto secondEnd = lastAbove(second, kSilence);
    const double fade = soundIn(rec, b.end, *lastSound + 1);
    const double silentAfter = ms(static_cast<long>(rec.size()) - *lastSound - 1);
    const double played = ms(b.end - b.offset);
    const double hadLeft = ms(*secondEnd) - played;
    std::printf("second_played_ms=%.1f sound_after_stop_ms=%.1f silent_after_ms=%.0f "
                "second_had_left_ms=%.0f\n",
                played, fade, silentAfter, hadLeft);
    if (fade > 10 || silentAfter < 500 || hadLeft < 500) {
        return failed("the stop did not silence the second clip at once");
    }
    if (std::fabs(played - playedMs) > 250) {
        return failed("the second clip did not end when the stop was pressed");
    }
    std::printf("PASS\n");
    return 0;
}

int devices(const std::string& library) {
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::printf("FAIL: %s\n", dlerror());
        return 1;
    }
    const auto info =
        reinterpret_cast<decltype(&BASS_GetDeviceInfo)>(dlsym(handle, "BASS_GetDeviceInfo"));
    if (!info) {
        return failed("no BASS_GetDeviceInfo");
    }
    BASS_DEVICEINFO record{};
    for (std::uint32_t device = 1; device <= 128; ++device) {
        if (info(device, &record)) {
            std::printf("%u %s\n", device, record.name);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "where" && (argc == 3 || argc == 4)) {
            return PrintWindowPlace(argv[2], argc == 4 ? argv[3] : "");
        }
        if (command == "onset" && argc == 3) {
            return onset(std::atoi(argv[2]));
        }
        if (command == "wav" && argc == 4) {
            return wav(std::atoi(argv[2]), argv[3]);
        }
        if (command == "heard" && argc == 3) {
            return heard(argv[2]);
        }
        if (command == "switch" && argc == 6) {
            return switched(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atof(argv[5]));
        }
        if (command == "breaks" && argc == 4) {
            return breaks(argv[2], std::atoi(argv[3]));
        }
        if (command == "devices" && argc == 3) {
            return devices(argv[2]);
        }
    } catch (const std::exception& e) {
        std::printf("FAIL: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: see the top of sound_check.cpp\n");
    return 2;
}
