// Click to sound: from a press to the first sound of it on a sink's monitor, for a sound button of
// the board's window, for paplay of the same clip, and for a warm stream that starts the same
// decoded clip on a trigger (the floor: a 256-frame stream kept running with silence), measured
// the same way, press for press in turn so that all meet the same load of the machine.
//
//   e2e_click_probe SOURCE X Y WAV PRESSES [STOP_X STOP_Y]
//
// clicks the mouse at X,Y (the screen's coordinates) through XTest, starts `paplay WAV`, and
// triggers the warm stream, PRESSES times each. WAV is 16-bit stereo at 44,100 Hz, the clip as the
// library plays it, from its first sound: the warm stream starts on it at once. With STOP_X,
// STOP_Y (the board's stop button) each sound is stopped as soon as it has been heard, so that a
// long clip need not play to its end before the next press: the board by a click there, paplay by
// ending it, the warm stream by going back to silence.
//
// Method. A thread records SOURCE (a sink's monitor) through the PulseAudio simple API in reads
// of 64 frames (1.5 ms), with a fragment size that small, and stamps each read with the
// monotonic clock as it returns: a sample's time is the time its read came back, which is never
// earlier than the sound server mixed it. The click is stamped just before the button is released
// (the button is clicked on its release; XTest, as xdotool does, from a client kept open, without
// the start of a process in between), paplay just before it is started, the warm stream just
// before its trigger. The latency of a press is the time of the first read holding a sample above
// -40 dB, minus that stamp; nothing is subtracted. Before each press the monitor must have been
// silent for 300 ms. SOURCE is recorded by each instrument BENCH_MONITORS names
// (bench/common/monitor.h: through the PulseAudio API, or natively on PipeWire) at once; each
// press waits until all have heard it, and the figures are given for each. With BENCH_PRESS_LOG
// set, each press is written to that file as a line "PLAYER PRESSED HEARD...", the stamps in
// milliseconds of the monotonic clock, one HEARD per instrument, so that the press can be
// matched with stamps taken elsewhere (inside the board).

#include "bench/common/clock.h"
#include "bench/common/latencies.h"
#include "bench/common/monitor.h"
#include "bench/common/warm_stream.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using bench::nowMs;
using bench::sleepMs;

struct Probe {
    const char* name;
    std::vector<std::vector<double>> latencies; // per instrument
    int missed = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 8) {
        std::fprintf(stderr, "usage: see the top of click_probe.cpp\n");
        return 2;
    }
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    const char* wav = argv[4];
    const int presses = std::atoi(argv[5]);
    const bool stopEach = argc == 8;
    const int stopX = stopEach ? std::atoi(argv[6]) : 0, stopY = stopEach ? std::atoi(argv[7]) : 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    bench::Monitors monitors(argv[1], "click_probe");
    bench::WarmStream warm(wav, "click_probe");
    sleepMs(500);

    const char* logPath = std::getenv("BENCH_PRESS_LOG");
    std::FILE* log = logPath ? std::fopen(logPath, "w") : nullptr;
    const std::vector<std::vector<double>> none(monitors.size());
    Probe board{"board", none}, player{"paplay", none}, stream{"warm", none};
    Probe* const turns[] = {&board, &player, &stream};
    for (int press = 0; press < 3 * presses; ++press) {
        Probe& probe = *turns[press % 3];
        while (nowMs() - monitors.lastSound() < 300) {
            sleepMs(50);
        }
        if (&probe == &board) {
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            XSync(display, False);
            sleepMs(100);
        }
        pid_t paplay = -1;
        if (&probe == &board) {
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XSync(display, False);
            sleepMs(30); // a click as a hand makes it: down, then up
        }
        const double pressed = nowMs();
        if (&probe == &board) {
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            XFlush(display);
        } else if (&probe == &stream) {
            warm.trigger();
        } else {
            const char* args[] = {"paplay", wav, nullptr};
            posix_spawnp(&paplay, "paplay", nullptr, nullptr, const_cast<char**>(args), environ);
        }
        const std::vector<double> heard = monitors.waitForSound(pressed, 2000);
        if (stopEach) {
            if (&probe == &board) {
                XTestFakeMotionEvent(display, -1, stopX, stopY, CurrentTime);
                XTestFakeButtonEvent(display, 1, True, CurrentTime);
                XTestFakeButtonEvent(display, 1, False, CurrentTime);
                XFlush(display);
            } else if (&probe == &stream) {
                warm.silence();
            } else if (paplay > 0) {
                kill(paplay, SIGTERM);
            }
        }
        if (paplay > 0) {
            waitpid(paplay, nullptr, 0);
        }
        // A press some recording did not hear within 2 s (the server lost it, or played it that
        // late) is counted rather than timed.
        if (!bench::reportMissed(monitors, heard, probe.name, press / 3 + 1)) {
            ++probe.missed;
        } else {
            for (std::size_t i = 0; i < heard.size(); ++i) {
                probe.latencies[i].push_back(heard[i] - pressed);
            }
        }
        if (log) {
            std::fprintf(log, "%s %.3f", probe.name, pressed);
            for (const double at : heard) {
                std::fprintf(log, " %.3f", at);
            }
            std::fprintf(log, "\n");
        }
    }
    XCloseDisplay(display);
    if (log) {
        std::fclose(log);
    }
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (monitors.size() > 1) {
            std::printf("monitor recorded by %s:\n", bench::nameOf(monitors.instrument(i)));
        }
        for (const Probe* probe : turns) {
            bench::printLatencies(probe->name, 6, probe->latencies[i]);
        }
        bench::printRatios("board", "warm", board.latencies[i], stream.latencies[i]);
    }
    for (const Probe* probe : turns) {
        if (probe->missed > 0) {
            std::printf("%s: %d of %d presses not heard within 2 s\n", probe->name, probe->missed,
                        presses);
        }
    }
    bench::printInstrumentDifferences(monitors, board.latencies);
    return 0;
}
