/*
 * Child processes write a sink's sound to raw files, and the samples read back from them are
 * measured for length, loudness and pitch. The constructor spawns the recorders and waits for
 * their files to fill; stop() first has end() interrupt and reap them, and only then decodes the
 * files. Where two recorders ran, stop() measures both with analyse() and keeps the fuller one.
 * analyse() works on any vector of samples and shares no state with the class.
 */
#include "tests/audio_binding/sink_recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

// A frame is four bytes, the left sample first. A frame cut short at the end of the file is
// dropped, and a file that cannot be opened gives an empty vector.
std::vector<double> leftChannel(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<double> left;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        // The casts keep a low byte of 0x80 or more from sign-extending over the high one. Bytes
        // 00 C0 make 0xC000, which is -16384 as a signed sample and -0.5 once scaled.
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                      static_cast<std::uint8_t>(bytes[i + 1]) << 8);
        left.push_back(sample / 32768.0);
    }
    return left;
}

} // namespace

SinkRecorder::SinkRecorder(const std::string& source, const std::string& file) {
    const char* backend = std::getenv("SOUNDBOARD_AUDIO_BACKEND");
    const bool native = backend && std::string(backend) == "pipewire";
    // "a.monitor" gives "a"; without the suffix rfind() gives npos and the name stays whole.
    const std::string sink = source.substr(0, source.rfind(".monitor"));
    const std::string device = "--device=" + source;
    const char* parec[] = {"parec",        device.c_str(),      "--format=s16le", "--rate=44100",
                           "--channels=2", "--latency-msec=10", "--raw",          nullptr};
    const char* monitor[] = {MONITOR_RECORD, sink.c_str(), nullptr};
    for (int i = 0; i < (native ? 2 : 1); ++i) {
        Recorder recorder{i == 0 ? file : file + "." + std::to_string(i + 1)};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The recorder's standard output becomes the file. It is truncated because the wait below
        // takes a size above zero as the start of sound.
        posix_spawn_file_actions_addopen(&actions, 1, recorder.file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const char* const* argv = native ? monitor : parec;
        if (posix_spawnp(&recorder.pid, argv[0], &actions, nullptr, const_cast<char**>(argv),
                         environ) != 0) {
            // Nothing to wait for or to signal: the other methods touch only a pid above zero.
            recorder.pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        recorders_.push_back(recorder);
    }
    // The server takes a while to link a new recording to the monitor, on a busy machine up to
    // half a second: wait until sound arrives, so that what is played next is recorded whole. A
    // source that is not there ends its recorder at once: nothing to wait for then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // All recorders share the one deadline, so ten seconds bound the whole wait.
    for (Recorder& r : recorders_) {
        std::error_code error;
        while (r.pid > 0 && std::chrono::steady_clock::now() < deadline &&
               std::filesystem::file_size(r.file, error) == 0) {
            // This call has reaped the process, so the pid is cleared: the number may be given to
            // another process, which end() would then signal.
            if (waitpid(r.pid, nullptr, WNOHANG) == r.pid) {
                r.pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

SinkRecorder::~SinkRecorder() {
    end();
}

// May be called twice, as by stop() and then the destructor: a pid is cleared once its process is
// reaped.
void SinkRecorder::end() {
    for (Recorder& r : recorders_) {
        if (r.pid > 0) {
            kill(r.pid, SIGINT);
            waitpid(r.pid, nullptr, 0);
            r.pid = -1;
        }
    }
}

std::vector<double> SinkRecorder::stop() {
    end();
    if (recorders_.size() == 1) {
        return leftChannel(recorders_.front().file);
    }
    std::vector<double> best;
    // Below any length, so that the first recording is taken even when silent; on a tie the
    // earlier one stays.
    double most = -1;
    for (Recorder& r : recorders_) {
        std::vector<double> left = leftChannel(r.file);
        const double heard = analyse(left).seconds;
        if (heard > most) {
            most = heard;
            best = std::move(left);
        }
    }
    return best;
}

Heard analyse(const std::vector<double>& samples, double threshold) {
    constexpr std::size_t kWindow = 44; // one millisecond
    Heard heard;
    std::size_t sounding = 0, first = 0, last = 0;
    std::size_t ms = 0, from = 0;
    bool on = false;
    std::vector<double> peaks;
    for (std::size_t w = 0; w + kWindow <= samples.size(); w += kWindow, ++ms) {
        double peak = 0;
        for (std::size_t i = w; i < w + kWindow; ++i) {
            peak = std::max(peak, std::fabs(samples[i]));
        }
        heard.peak = std::max(heard.peak, peak);
        if (peak > threshold) {
            peaks.push_back(peak);
            first = sounding == 0 ? w : first;
            last = w + kWindow;
            ++sounding;
        }
        // The state changes at a window's edge. With windows 3, 4 and 5 loud, it turns on at 3 and
        // off at 6, giving "3-6 ".
        if ((peak > threshold) != on) {
            if (on) {
                heard.stretches += std::to_string(from) + "-" + std::to_string(ms) + " ";
            }
            on = !on;
            from = ms;
        }
    }
    if (on) {
        heard.stretches += std::to_string(from) + "-" + std::to_string(ms) + " ";
    }
    heard.stretches += "of " + std::to_string(ms) + " ms";
    if (!peaks.empty()) {
        std::nth_element(peaks.begin(), peaks.begin() + peaks.size() / 2, peaks.end());
        heard.level = peaks[peaks.size() / 2];
    }
    // Silent gaps count in span but not in seconds: 100 loud windows around a gap of 50 give 0.100
    // s and 0.150 s.
    heard.seconds = static_cast<double>(sounding * kWindow) / 44100.0;
    heard.span = static_cast<double>(last - first) / 44100.0;
    // The pitch from the median time between rising zero crossings (placed between samples by
    // interpolation): a dropout spoils a few periods, not the median.
    std::vector<double> periods;
    double previous = -1;
    for (std::size_t i = first + 1; i < last; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0 && std::fabs(samples[i]) < threshold * 10) {
            // With -0.1 at sample 9 and 0.3 at sample 10 the crossing lies at 9 + 0.1 / 0.4 =
            // 9.25.
            const double at =
                static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
            if (previous >= 0) {
                periods.push_back(at - previous);
            }
            previous = at;
        }
    }
    if (!periods.empty()) {
        std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
        // A median period of 44.1 samples gives 1000 Hz; with fewer than two crossings the
        // frequency stays 0.
        heard.frequency = 44100.0 / periods[periods.size() / 2];
    }
    return heard;
}
