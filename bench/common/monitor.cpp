#include "bench/common/monitor.h"

#include "bench/common/clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <pulse/error.h>

namespace bench {

MonitorRecording::MonitorRecording(const std::string& source, const char* client, OnRead onRead)
    : onRead_(std::move(onRead)) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = kReadFrames * 4;
    int error = 0;
    stream_ = pa_simple_new(nullptr, client, PA_STREAM_RECORD, source.c_str(), "monitor", &spec,
                            nullptr, &attr, &error);
    if (!stream_) {
        std::fprintf(stderr, "cannot record %s: %s\n", source.c_str(), pa_strerror(error));
        std::exit(1);
    }
    thread_ = std::thread([this] { run(); });
}

MonitorRecording::~MonitorRecording() {
    running_ = false;
    thread_.join();
    pa_simple_free(stream_);
}

void MonitorRecording::run() {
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
        onRead_(block, nowNs());
    }
}

SoundTimes::SoundTimes(const std::string& source, const char* client)
    : recording_(source, client, [this](const std::vector<std::int16_t>& block, long long atNs) {
        if (std::any_of(block.begin(), block.end(),
                        [](std::int16_t v) { return v > kAudible || v < -kAudible; })) {
            const std::lock_guard lock(lock_);
            soundReads_.push_back(static_cast<double>(atNs) / 1e6);
        }
    }) {}

double SoundTimes::firstSoundAfter(double since) {
    const std::lock_guard lock(lock_);
    const auto at = std::find_if(soundReads_.begin(), soundReads_.end(),
                                 [since](double t) { return t >= since; });
    return at == soundReads_.end() ? -1 : *at;
}

double SoundTimes::lastSound() {
    const std::lock_guard lock(lock_);
    return soundReads_.empty() ? -1e12 : soundReads_.back();
}

} // namespace bench
