/*
 * Records a sink's monitor in the background and turns the recording into times at which sound was
 * heard. Each recording thread hands its blocks to a SoundTimes, which keeps the stamp of those
 * with a sample above the threshold; the benchmark's thread asks for these stamps under the same
 * lock. Monitors runs one SoundTimes per instrument and polls them until each has heard a press.
 * The remaining functions report presses that were missed and compare the instruments with one
 * another.
 */
#include "bench/common/monitor.h"

#include "bench/common/clock.h"
#include "bench/common/latencies.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <pulse/error.h>
#include <sstream>

namespace bench {

MonitorRecording::MonitorRecording(const std::string& source, const char* client, OnRead onRead)
    : onRead_(std::move(onRead)) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // In bytes: 64 frames of two 16-bit samples are 256 bytes, exactly what run() asks for in one
    // read. The maxlength of -1 leaves the buffer's limit to the server.
    attr.fragsize = kReadFrames * 4;
    int error = 0;
    stream_ = pa_simple_new(nullptr, client, PA_STREAM_RECORD, source.c_str(), "monitor", &spec,
                            nullptr, &attr, &error);
    if (!stream_) {
        std::fprintf(stderr, "cannot record %s: %s\n", source.c_str(), pa_strerror(error));
        std::exit(1);
    }
    // Started last, since run() uses stream_ and onRead_ at once.
    thread_ = std::thread([this] { run(); });
}

// The flag is looked at only between reads, so the join waits for the read in progress to return.
// The stream may be freed only after that, as the thread still reads from it.
MonitorRecording::~MonitorRecording() {
    running_ = false;
    thread_.join();
    pa_simple_free(stream_);
}

void MonitorRecording::run() {
    sched_param param{};
    param.sched_priority = 10;
    // The result is ignored on purpose of the measurement going on: where real-time priority is
    // refused, the thread records at its normal priority.
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    std::vector<std::int16_t> block(kReadFrames * 2);
    while (running_) {
        int error = 0;
        // The size is in bytes: 128 samples of 2 bytes. The call blocks until the whole block is
        // filled, so the stamp taken after it belongs to the block's end.
        if (pa_simple_read(stream_, block.data(), block.size() * 2, &error) < 0) {
            std::fprintf(stderr, "recording failed: %s\n", pa_strerror(error));
            std::exit(1);
        }
        onRead_(block, nowNs());
    }
}

// An unknown name ends the process with 2. A name given twice is recorded twice, and the first one
// named becomes the reference in printInstrumentDifferences.
std::vector<Instrument> instrumentsFromEnvironment() {
    std::vector<Instrument> found;
    const char* names = std::getenv("BENCH_MONITORS");
    std::string list = names ? names : "";
    std::replace(list.begin(), list.end(), ',', ' ');
    std::istringstream words(list);
    for (std::string word; words >> word;) {
        if (word == nameOf(Instrument::PipeWire)) {
            found.push_back(Instrument::PipeWire);
        } else if (word == nameOf(Instrument::PulseApi)) {
            found.push_back(Instrument::PulseApi);
        } else {
            std::fprintf(stderr, "BENCH_MONITORS: no instrument %s\n", word.c_str());
            std::exit(2);
        }
    }
    if (found.empty()) {
        found.push_back(Instrument::PulseApi);
    }
    return found;
}

const char* nameOf(Instrument instrument) {
    return instrument == Instrument::PipeWire ? "pipewire" : "pulse";
}

// Both callbacks run on a recording thread and may come before this constructor returns; the lock
// and the list they use are declared ahead of the recordings and so already exist.
SoundTimes::SoundTimes(const std::string& source, const char* client, Instrument instrument) {
    if (instrument == Instrument::PulseApi) {
        pulse_ = std::make_unique<MonitorRecording>(
            source, client, [this](const std::vector<std::int16_t>& block, long long atNs) {
                if (std::any_of(block.begin(), block.end(),
                                [](std::int16_t v) { return v > kAudible || v < -kAudible; })) {
                    heard(atNs);
                }
            });
        return;
    }
    // The native recording wants the sink's own name: "speakers.monitor" becomes "speakers", and a
    // name without the suffix is passed on as it is.
    const std::string suffix = ".monitor";
    const bool monitor = source.size() > suffix.size() &&
                         source.compare(source.size() - suffix.size(), suffix.size(), suffix) == 0;
    const std::string sink = monitor ? source.substr(0, source.size() - suffix.size()) : source;
    native_ = std::make_unique<PipeWireRecording>(
        sink, client, [this](const float* samples, std::size_t frames, long long atNs) {
            // The 16-bit threshold on the float scale, 328 / 32768 = 0.01, so that both
            // instruments call the same level sound.
            constexpr float audible = static_cast<float>(kAudible) / 32768.0f;
            if (std::any_of(samples, samples + 2 * frames,
                            [](float v) { return v > audible || v < -audible; })) {
                heard(atNs);
            }
        });
}

void SoundTimes::heard(long long atNs) {
    const std::lock_guard lock(lock_);
    soundReads_.push_back(static_cast<double>(atNs) / 1e6);
}

// Stamps are appended in the order the blocks arrive, so the first match from the front is also
// the earliest.
double SoundTimes::firstSoundAfter(double since) {
    const std::lock_guard lock(lock_);
    const auto at = std::find_if(soundReads_.begin(), soundReads_.end(),
                                 [since](double t) { return t >= since; });
    return at == soundReads_.end() ? -1 : *at;
}

double SoundTimes::lastSound() {
    const std::lock_guard lock(lock_);
    // Low enough that any real time on the clock counts as later, also in the maximum
    // Monitors::lastSound takes.
    return soundReads_.empty() ? -1e12 : soundReads_.back();
}

Monitors::Monitors(const std::string& source, const char* client)
    : instruments_(instrumentsFromEnvironment()) {
    for (const Instrument instrument : instruments_) {
        times_.push_back(std::make_unique<SoundTimes>(source, client, instrument));
    }
}

double Monitors::lastSound() {
    double last = -1e12;
    for (const auto& times : times_) {
        last = std::max(last, times->lastSound());
    }
    return last;
}

// Polls every 0.2 ms, which delays only the return: the times come from the recordings' stamps. A
// time once found is kept while the others are awaited. The limit counts from `since`, not from
// the call: with since 1000 and limitMs 2000 it gives up once the clock reaches 3000. At least one
// look is taken, even when the limit has already passed.
std::vector<double> Monitors::waitForSound(double since, double limitMs) {
    std::vector<double> heard(times_.size(), -1);
    for (;;) {
        bool all = true;
        for (std::size_t i = 0; i < times_.size(); ++i) {
            if (heard[i] < 0) {
                heard[i] = times_[i]->firstSoundAfter(since);
            }
            all = all && heard[i] >= 0;
        }
        if (all || nowMs() - since >= limitMs) {
            return heard;
        }
        sleepMs(0.2);
    }
}

bool reportMissed(const Monitors& monitors, const std::vector<double>& heard, const char* player,
                  int press) {
    bool all = true;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        if (heard[i] < 0) {
            std::fprintf(stderr, "%s: press %d was not heard within 2 s by the %s recording\n",
                         player, press, nameOf(monitors.instrument(i)));
            all = false;
        }
    }
    return all;
}

// The rows must match press for press, and the first must be at least as long as each other one. A
// press at 12.0 ms on the second instrument and 9.5 ms on the first counts as 2.5 ms; a negative
// value means the first heard it later.
void printInstrumentDifferences(const Monitors& monitors,
                                const std::vector<std::vector<double>>& latencies) {
    for (std::size_t i = 1; i < monitors.size(); ++i) {
        std::vector<double> later;
        for (std::size_t press = 0; press < latencies[i].size(); ++press) {
            later.push_back(latencies[i][press] - latencies[0][press]);
        }
        if (later.empty()) {
            continue;
        }
        std::printf(
            "%s - %s, same presses: p50 %5.2f ms  p90 %5.2f ms  min %5.2f ms  max %5.2f ms\n",
            nameOf(monitors.instrument(i)), nameOf(monitors.instrument(0)), percentile(later, 0.5),
            percentile(later, 0.9), percentile(later, 0.0), percentile(later, 1.0));
    }
}

} // namespace bench
