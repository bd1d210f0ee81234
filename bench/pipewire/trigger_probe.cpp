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

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace {

constexpr std::int16_t kAudible = 328; // -40 dB of full scale
constexpr std::size_t kReadFrames = 64;

double nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void sleepMs(double ms) {
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(ms * 1000)));
}

template <typename F> F bound(void* library, const char* name) {
    auto* function = reinterpret_cast<F>(dlsym(library, name));
    if (!function) {
        std::fprintf(stderr, "%s is missing\n", name);
        std::exit(1);
    }
    return function;
}

// The monitor, read continuously; remembers when sound was heard.
class MonitorReader {
public:
    explicit MonitorReader(const std::string& source) {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = kReadFrames * 4;
        int error = 0;
        stream_ = pa_simple_new(nullptr, "trigger_probe", PA_STREAM_RECORD, source.c_str(),
                                "monitor", &spec, nullptr, &attr, &error);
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
    double firstSoundAfter(double since) {
        std::lock_guard lock(lock_);
        const auto at = std::find_if(soundReads_.begin(), soundReads_.end(),
                                     [since](double t) { return t >= since; });
        return at == soundReads_.end() ? -1 : *at;
    }
    double lastSound() {
        std::lock_guard lock(lock_);
        return soundReads_.empty() ? -1e12 : soundReads_.back();
    }

private:
    void run() {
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
            if (std::any_of(block.begin(), block.end(),
                            [](std::int16_t v) { return v > kAudible || v < -kAudible; })) {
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

// A 256-frame playback stream kept running with silence; trigger() plays the clip next.
class WarmStream {
public:
    explicit WarmStream(const char* wav) {
        std::ifstream in(wav, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        const std::size_t data = bytes.find("data");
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
        stream_ = pa_simple_new(nullptr, "trigger_probe", PA_STREAM_PLAYBACK, nullptr, "warm",
                                &spec, nullptr, &attr, &error);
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

void report(const char* name, const std::vector<double>& l) {
    std::printf("%-8s %zu presses: p50 %6.1f ms  p90 %6.1f ms  min %6.1f ms  max %6.1f ms\n", name,
                l.size(), percentile(l, 0.5), percentile(l, 0.9), percentile(l, 0.0),
                percentile(l, 1.0));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: see the top of trigger_probe.cpp\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<char> clip{std::istreambuf_iterator<char>(in), {}};
    const int presses = std::atoi(argv[5]);
    const double pause = std::atof(argv[6]);
    const auto init = bound<decltype(&BASS_Init)>(library, "BASS_Init");
    const auto create = bound<decltype(&BASS_StreamCreateFile)>(library, "BASS_StreamCreateFile");
    const auto play = bound<decltype(&BASS_ChannelPlay)>(library, "BASS_ChannelPlay");
    const auto stop = bound<decltype(&BASS_ChannelStop)>(library, "BASS_ChannelStop");
    const auto info = bound<decltype(&BASS_GetDeviceInfo)>(library, "BASS_GetDeviceInfo");
    const auto close = bound<decltype(&BASS_Free)>(library, "BASS_Free");
    BASS_DEVICEINFO device{};
    if (!info(1, &device) || !init(1, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "no output\n");
        return 1;
    }
    const std::uint32_t stream = create(1, clip.data(), 0, clip.size(), 0);
    MonitorReader monitor(argv[4]);
    WarmStream warm(argv[3]);
    sleepMs(500);
    std::vector<double> library_, warm_;
    for (int press = 0; press < 2 * presses; ++press) {
        const bool ours = press % 2 == 0;
        while (nowMs() - monitor.lastSound() < pause) {
            sleepMs(10);
        }
        const double pressed = nowMs();
        if (ours) {
            play(stream, 1);
        } else {
            warm.trigger();
        }
        double heard = -1;
        while ((heard = monitor.firstSoundAfter(pressed)) < 0 && nowMs() - pressed < 2000) {
            sleepMs(0.2);
        }
        if (ours) {
            stop(stream);
        } else {
            warm.silence();
        }
        if (heard < 0) {
            std::fprintf(stderr, "press %d was not heard within 2 s\n", press + 1);
            return 1;
        }
        (ours ? library_ : warm_).push_back(heard - pressed);
    }
    close();
    std::printf("output driver: %s, pause %.0f ms before each press\n", device.driver, pause);
    report("library", library_);
    report("warm", warm_);
    return 0;
}
