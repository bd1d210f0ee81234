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
// silent for 300 ms.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <vector>

extern char** environ;

namespace {

constexpr std::int16_t kAudible = 328; // -40 dB of full scale
constexpr std::size_t kReadFrames = 64;

double nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The monitor, read continuously; remembers when sound was last and first heard.
class MonitorReader {
public:
    explicit MonitorReader(const std::string& source) {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = kReadFrames * 4;
        int error = 0;
        stream_ = pa_simple_new(nullptr, "click_probe", PA_STREAM_RECORD, source.c_str(), "monitor",
                                &spec, nullptr, &attr, &error);
        if (!stream_) {
            std::fprintf(stderr, "cannot record %s: %s\n", source.c_str(), pa_strerror(error));
            std::exit(1);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~MonitorReader() {
        running_ = false;
        thread_.join();
        pa_simple_free(stream_);
    }

    // The time of the first read after `since` that held sound; negative until there is one.
    double firstSoundAfter(double since) {
        std::lock_guard lock(lock_);
        for (const double t : soundReads_) {
            if (t >= since) {
                return t;
            }
        }
        return -1;
    }
    double lastSound() {
        std::lock_guard lock(lock_);
        return soundReads_.empty() ? -1e12 : soundReads_.back();
    }

private:
    void run() {
        // Ahead of the machine's other work where the system allows it, so a read is stamped as
        // soon as its data is there.
        sched_param param{};
        param.sched_priority = 10;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        std::vector<std::int16_t> block(kReadFrames * 2);
        while (running_) {
            int error = 0;
            if (pa_simple_read(stream_, block.data(), block.size() * 2, &error) < 0) {
                std::fprintf(stderr, "recording failed: %s\n", pa_strerror(error));
                std::exit(1);
            }
            const double t = nowMs();
            const bool sound = std::any_of(block.begin(), block.end(), [](std::int16_t v) {
                return v > kAudible || v < -kAudible;
            });
            if (sound) {
                std::lock_guard lock(lock_);
                soundReads_.push_back(t);
            }
        }
    }

    pa_simple* stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> running_{true};
    std::mutex lock_;
    std::vector<double> soundReads_;
};

// A playback stream of 256 frames kept running with silence on the default sink; trigger() makes
// it play the clip next, from its first sample.
class WarmStream {
public:
    explicit WarmStream(const char* wav) {
        FILE* file = std::fopen(wav, "rb");
        std::vector<char> bytes;
        char chunk[4096];
        for (std::size_t n; file && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        if (file) {
            std::fclose(file);
        }
        const std::string text(bytes.begin(), bytes.end());
        const std::size_t data = text.find("data");
        if (data == std::string::npos) {
            std::fprintf(stderr, "%s holds no WAV data\n", wav);
            std::exit(1);
        }
        clip_.resize((bytes.size() - data - 8) / 2);
        std::copy_n(bytes.data() + data + 8, clip_.size() * 2,
                    reinterpret_cast<char*>(clip_.data()));
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = 256 * 4;
        attr.prebuf = 0;
        attr.minreq = kReadFrames * 4;
        int error = 0;
        stream_ = pa_simple_new(nullptr, "click_probe", PA_STREAM_PLAYBACK, nullptr, "warm", &spec,
                                nullptr, &attr, &error);
        if (!stream_) {
            std::fprintf(stderr, "cannot play: %s\n", pa_strerror(error));
            std::exit(1);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~WarmStream() {
        running_ = false;
        thread_.join();
        pa_simple_free(stream_);
    }
    void trigger() { triggered_ = true; }
    void silence() { silenced_ = true; }

private:
    void run() {
        std::vector<std::int16_t> silence(kReadFrames * 2);
        std::size_t at = clip_.size();
        while (running_) {
            if (triggered_.exchange(false)) {
                at = 0;
            }
            if (silenced_.exchange(false)) {
                at = clip_.size();
            }
            const std::int16_t* block = silence.data();
            std::size_t samples = silence.size();
            if (at < clip_.size()) {
                block = clip_.data() + at;
                samples = std::min(silence.size(), clip_.size() - at);
                at += samples;
            }
            int error = 0;
            pa_simple_write(stream_, block, samples * 2, &error);
        }
    }

    std::vector<std::int16_t> clip_;
    pa_simple* stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> running_{true};
    std::atomic<bool> triggered_{false};
    std::atomic<bool> silenced_{false};
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

void sleepMs(double ms) {
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(ms * 1000)));
}

struct Probe {
    const char* name;
    std::vector<double> latencies;
};

void report(const Probe& probe) {
    const auto& l = probe.latencies;
    std::printf("%-6s %zu presses: p50 %6.1f ms  p90 %6.1f ms  min %6.1f ms  max %6.1f ms\n",
                probe.name, l.size(), percentile(l, 0.5), percentile(l, 0.9), percentile(l, 0.0),
                percentile(l, 1.0));
}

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
    MonitorReader monitor(argv[1]);
    WarmStream warm(wav);
    sleepMs(500);

    Probe board{"board", {}}, player{"paplay", {}}, stream{"warm", {}};
    Probe* const turns[] = {&board, &player, &stream};
    for (int press = 0; press < 3 * presses; ++press) {
        Probe& probe = *turns[press % 3];
        while (nowMs() - monitor.lastSound() < 300) {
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
        double heard = -1;
        while ((heard = monitor.firstSoundAfter(pressed)) < 0 && nowMs() - pressed < 2000) {
            sleepMs(0.2);
        }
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
        if (heard < 0) {
            std::fprintf(stderr, "%s: press %d was not heard within 2 s\n", probe.name,
                         press / 3 + 1);
            return 1;
        }
        probe.latencies.push_back(heard - pressed);
    }
    XCloseDisplay(display);
    report(board);
    report(player);
    report(stream);
    return 0;
}
