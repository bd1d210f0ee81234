#include "tests/audio_binding/sink_recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

SinkRecorder::SinkRecorder(const std::string& source, const std::string& file)
    : file_(file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string device = "--device=" + source;
    const char* argv[] = {"parec",        device.c_str(),      "--format=s16le", "--rate=44100",
                          "--channels=2", "--latency-msec=10", "--raw",          nullptr};
    if (posix_spawnp(&pid_, "parec", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The server takes a while to link a new recording to the monitor, on a busy machine up to
    // half a second: wait until sound arrives, so that what is played next is recorded whole. A
    // source that is not there ends parec at once: nothing to wait for then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code error;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline &&
           std::filesystem::file_size(file_, error) == 0) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

SinkRecorder::~SinkRecorder() {
    stop();
}

std::vector<double> SinkRecorder::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGINT);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    std::ifstream in(file_, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<double> left;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                      static_cast<std::uint8_t>(bytes[i + 1]) << 8);
        left.push_back(sample / 32768.0);
    }
    return left;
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
    heard.seconds = static_cast<double>(sounding * kWindow) / 44100.0;
    heard.span = static_cast<double>(last - first) / 44100.0;
    // The pitch from the median time between rising zero crossings (placed between samples by
    // interpolation): a dropout spoils a few periods, not the median.
    std::vector<double> periods;
    double previous = -1;
    for (std::size_t i = first + 1; i < last; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0 && std::fabs(samples[i]) < threshold * 10) {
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
        heard.frequency = 44100.0 / periods[periods.size() / 2];
    }
    return heard;
}
