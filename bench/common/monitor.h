#pragma once

// A sink's monitor read continuously on a thread of its own, through the PulseAudio simple API,
// in reads of 64 frames (1.5 ms, 16-bit stereo at 44,100 Hz) with a fragment size that small, at
// real-time priority where the system allows it, so that a read is stamped as soon as its data is
// there. A read is stamped with the monotonic clock as it returns: a sample's time is the time its
// read came back, never earlier than the sound server mixed it, so a latency taken from it is
// never short.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <pulse/simple.h>
#include <string>
#include <thread>
#include <vector>

namespace bench {

constexpr std::size_t kReadFrames = 64;
constexpr std::int16_t kAudible = 328; // -40 dB of full scale

class MonitorRecording {
public:
    // Called on the recording thread for each read: its samples (kReadFrames frames,
    // interleaved) and the time it returned (nowNs()).
    using OnRead = std::function<void(const std::vector<std::int16_t>& block, long long atNs)>;

    // Ends the process with 1 when SOURCE cannot be recorded, and later when a read fails.
    MonitorRecording(const std::string& source, const char* client, OnRead onRead);
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

private:
    void run();

    OnRead onRead_;
    pa_simple* stream_ = nullptr;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// The monitor, remembering when sound (a sample above -40 dB) was heard, read by read.
class SoundTimes {
public:
    SoundTimes(const std::string& source, const char* client);

    // The time (nowMs()) of the first read at or after `since` that held sound; negative until
    // there is one.
    double firstSoundAfter(double since);
    // The time of the last read that held sound; far in the past when there was none.
    double lastSound();

private:
    std::mutex lock_;
    std::vector<double> soundReads_;
    MonitorRecording recording_; // last: its thread ends before the times go
};

} // namespace bench
