// Trigger to first sound through the built library, beside a warm 256-frame stream started on a
// trigger (the floor), press for press in turn, on the default sink of whatever sound server the
// environment names; with a long enough PAUSE_MS between presses, the first press after the
// library's output has rested.
//
//   pipewire_trigger_probe LIBRARY CLIP.mp3 CLIP.wav MONITOR PRESSES PAUSE_MS [RATE]
//
// The library mixes at RATE (default 44100, the board's).
// CLIP.wav is CLIP.mp3 decoded (16-bit stereo at 44,100 Hz), for the warm stream. Method as in
// bench/e2e_audio/click_probe.cpp: MONITOR is read in 64-frame reads stamped with the monotonic
// clock as they return; a press's latency is the first read holding a sample above -40 dB minus
// the stamp taken just before BASS_ChannelPlay (or the warm stream's trigger). Each sound is
// stopped once heard, and the monitor must be silent for PAUSE_MS before the next press.
// MONITOR is recorded by each instrument BENCH_MONITORS names (bench/common/monitor.h) at once,
// and the figures are given for each.

#include "audiolib/bass.h"
#include "bench/common/clock.h"
#include "bench/common/latencies.h"
#include "bench/common/library_calls.h"
#include "bench/common/monitor.h"
#include "bench/common/warm_stream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using bench::nowMs;
using bench::sleepMs;

int main(int argc, char** argv) {
    if (argc != 7 && argc != 8) {
        std::fprintf(stderr, "usage: see the top of trigger_probe.cpp\n");
        return 2;
    }
    const bench::LibraryCalls bass = bench::loadLibrary(argv[1]);
    const std::vector<char> clip = bench::readFile(argv[2]);
    const int presses = std::atoi(argv[5]);
    const double pause = std::atof(argv[6]);
    const auto rate = static_cast<std::uint32_t>(argc == 8 ? std::atoi(argv[7]) : 44100);
    BASS_DEVICEINFO device{};
    if (!bass.info(1, &device) || !bass.init(1, rate, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "no output\n");
        return 1;
    }
    const std::uint32_t stream = bass.create(1, clip.data(), 0, clip.size(), 0);
    bench::Monitors monitors(argv[4], "trigger_probe");
    bench::WarmStream warm(argv[3], "trigger_probe");
    sleepMs(500);
    // Per instrument, the presses of the library and of the warm stream.
    std::vector<std::vector<double>> library_(monitors.size()), warm_(monitors.size());
    int libraryMissed = 0, warmMissed = 0;
    for (int press = 0; press < 2 * presses; ++press) {
        const bool ours = press % 2 == 0;
        while (nowMs() - monitors.lastSound() < pause) {
            sleepMs(10);
        }
        const double pressed = nowMs();
        if (ours) {
            bass.play(stream, 1);
        } else {
            warm.trigger();
        }
        const std::vector<double> heard = monitors.waitForSound(pressed, 2000);
        if (ours) {
            bass.stop(stream);
        } else {
            warm.silence();
        }
        // A press some recording did not hear within 2 s (the server lost it, or played it that
        // late) is counted rather than timed.
        if (!bench::reportMissed(monitors, heard, ours ? "library" : "warm", press / 2 + 1)) {
            ++(ours ? libraryMissed : warmMissed);
            continue;
        }
        for (std::size_t i = 0; i < heard.size(); ++i) {
            (ours ? library_ : warm_)[i].push_back(heard[i] - pressed);
        }
    }
    bass.close();
    std::printf("output driver: %s, mixing at %u Hz, pause %.0f ms before each press\n",
                device.driver, rate, pause);
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        std::printf("monitor recorded by %s:\n", bench::nameOf(monitors.instrument(i)));
        bench::printLatencies("library", 8, library_[i]);
        bench::printLatencies("warm", 8, warm_[i]);
        bench::printRatios("library", "warm", library_[i], warm_[i]);
    }
    bench::printInstrumentDifferences(monitors, library_);
    if (libraryMissed + warmMissed > 0) {
        std::printf("not heard within 2 s: library %d, warm %d of %d presses each\n", libraryMissed,
                    warmMissed, presses);
    }
    return 0;
}
