#pragma once

// A sink's monitor read continuously on a thread of its own, through the PulseAudio simple API,
// in reads of 64 frames (1.5 ms, 16-bit stereo at 44,100 Hz) with a fragment size that small, at
// real-time priority where the system allows it, so that a read is stamped as soon as its data is
// there. A read is stamped with the monotonic clock as it returns: a sample's time is the time its
// read came back, never earlier than the sound server mixed it, so a latency taken from it is
// never short. On PipeWire, pipewire-pulse sends a recording on only in fragments of at least
// 256 frames at 48 kHz (pulse.min.frag), whatever fragment size is asked: there a read is stamped
// up to that much late.

#include "bench/common/pipewire_monitor.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// How a monitor is recorded: through the PulseAudio simple API (MonitorRecording; on PipeWire
// that is pipewire-pulse, which hands a recording over in fragments of at least 256 frames at
// 48 kHz), or natively on PipeWire (PipeWireRecording, one graph cycle a buffer).
enum class Instrument { PulseApi, PipeWire };

// The instruments the environment's BENCH_MONITORS names, in its order ("pipewire" and "pulse",
// separated by blanks or commas); the PulseAudio API alone when it names none.
std::vector<Instrument> instrumentsFromEnvironment();
// "pipewire" or "pulse", as BENCH_MONITORS spells it.
const char* nameOf(Instrument instrument);

// The monitor, remembering when sound (a sample above -40 dB) was heard, read by read (buffer by
// buffer natively).
class SoundTimes {
public:
    // SOURCE is the monitor's name, SINK.monitor; natively the sink SINK is recorded.
    SoundTimes(const std::string& source, const char* client,
               Instrument instrument = Instrument::PulseApi);

    // The time (nowMs()) of the first read at or after `since` that held sound; negative until
    // there is one.
    double firstSoundAfter(double since);
    // The time of the last read that held sound; far in the past when there was none.
    double lastSound();

private:
    void heard(long long atNs);

    std::mutex lock_;
    std::vector<double> soundReads_;
    // Last: their threads end before the times go.
    std::unique_ptr<MonitorRecording> pulse_;
    std::unique_ptr<PipeWireRecording> native_;
};

// One sink's monitor recorded by each instrument of instrumentsFromEnvironment() at once, so that
// every press is timed by all of them.
class Monitors {
public:
    Monitors(const std::string& source, const char* client);

    std::size_t size() const { return times_.size(); }
    Instrument instrument(std::size_t i) const { return instruments_[i]; }
    // The last sound any of them heard.
    double lastSound();
    // Waits until every instrument has heard sound at or after `since`, at most `limitMs` from
    // it; the time each heard it first, negative for one that did not.
    std::vector<double> waitForSound(double since, double limitMs);

private:
    std::vector<Instrument> instruments_;
    std::vector<std::unique_ptr<SoundTimes>> times_;
};

// Whether every instrument heard a press of PLAYER (HEARD as waitForSound gave it); when not, says
// on stderr which did not.
bool reportMissed(const Monitors& monitors, const std::vector<double>& heard, const char* player,
                  int press);

// With more than one instrument: how much later than the first instrument each other one heard
// the same presses (LATENCIES per instrument, press for press), "pulse - pipewire, same presses:
// p50 … ms  p90 … ms  min …  max …".
void printInstrumentDifferences(const Monitors& monitors,
                                const std::vector<std::vector<double>>& latencies);

} // namespace bench
