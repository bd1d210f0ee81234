// Trigger to first sound through the built library, beside a warm 256-frame stream started on a
// trigger (the floor), press for press in turn, on the default sink of whatever sound server the
// environment names; with a long enough PAUSE_MS between presses, the first press after the
// library's output has rested.
//
//   pipewire_trigger_probe LIBRARY CLIP.mp3 CLIP.wav MONITOR PRESSES PAUSE_MS
//
// CLIP.wav is CLIP.mp3 decoded (16-bit stereo at 44,100 Hz), for the warm stream. Method as in
// bench/e2e_audio/click_probe.cpp: MONITOR is read in 64-frame reads stamped with the monotonic
// clock as they return; a press's latency is the first read holding a sample above -40 dB minus
// the stamp taken just before BASS_ChannelPlay (or the warm stream's trigger). Each sound is
// stopped once heard, and the monitor must be silent for PAUSE_MS before the next press.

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
    if (argc != 7) {
        std::fprintf(stderr, "usage: see the top of trigger_probe.cpp\n");
        return 2;
    }
    const bench::LibraryCalls bass = bench::loadLibrary(argv[1]);
    const std::vector<char> clip = bench::readFile(argv[2]);
    const int presses = std::atoi(argv[5]);
    const double pause = std::atof(argv[6]);
    BASS_DEVICEINFO device{};
    if (!bass.info(1, &device) || !bass.init(1, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "no output\n");
        return 1;
    }
    const std::uint32_t stream = bass.create(1, clip.data(), 0, clip.size(), 0);
    bench::SoundTimes monitor(argv[4], "trigger_probe");
    bench::WarmStream warm(argv[3], "trigger_probe");
    sleepMs(500);
    std::vector<double> library_, warm_;
    for (int press = 0; press < 2 * presses; ++press) {
        const bool ours = press % 2 == 0;
        while (nowMs() - monitor.lastSound() < pause) {
            sleepMs(10);
        }
        const double pressed = nowMs();
        if (ours) {
            bass.play(stream, 1);
        } else {
            warm.trigger();
        }
        double heard = -1;
        while ((heard = monitor.firstSoundAfter(pressed)) < 0 && nowMs() - pressed < 2000) {
            sleepMs(0.2);
        }
        if (ours) {
            bass.stop(stream);
        } else {
            warm.silence();
        }
        if (heard < 0) {
            std::fprintf(stderr, "press %d was not heard within 2 s\n", press + 1);
            return 1;
        }
        (ours ? library_ : warm_).push_back(heard - pressed);
    }
    bass.close();
    std::printf("output driver: %s, pause %.0f ms before each press\n", device.driver, pause);
    bench::printLatencies("library", 8, library_);
    bench::printLatencies("warm", 8, warm_);
    return 0;
}
