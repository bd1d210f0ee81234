/*
 * Feeds a PulseAudio stream without pause from a thread of its own. The constructor loads the
 * samples and opens the stream; trigger() and silence() only set atomic flags, which run() takes
 * up between blocks, so the play position stays local to that thread.
 */
#include "bench/common/warm_stream.h"

#include "bench/common/library_calls.h"
#include "bench/common/monitor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <pulse/error.h>
#include <string>

namespace bench {

WarmStream::WarmStream(const char* wav, const char* client) {
    const std::vector<char> bytes = readFile(wav);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t data = text.find("data");
    if (data == std::string::npos) {
        std::fprintf(stderr, "%s holds no WAV data\n", wav);
        std::exit(1);
    }
    // Samples start 8 bytes past the tag, after its four letters and a 32-bit size: tag at 36,
    // samples from 44.
    clip_.resize((bytes.size() - data - 8) / 2);
    std::copy_n(bytes.data() + data + 8, clip_.size() * 2, reinterpret_cast<char*>(clip_.data()));
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // In bytes: 256 frames of 4 bytes are 1024, about 5.8 ms.
    attr.tlength = 256 * 4;
    attr.prebuf = 0;
    attr.minreq = kReadFrames * 4;
    int error = 0;
    stream_ = pa_simple_new(nullptr, client, PA_STREAM_PLAYBACK, nullptr, "warm", &spec, nullptr,
                            &attr, &error);
    if (!stream_) {
        std::fprintf(stderr, "cannot play: %s\n", pa_strerror(error));
        std::exit(1);
    }
    thread_ = std::thread([this] { run(); });
}

WarmStream::~WarmStream() {
    // The thread must have left its last write before the stream is freed.
    running_ = false;
    thread_.join();
    pa_simple_free(stream_);
}

void WarmStream::run() {
    const std::vector<std::int16_t> silence(kReadFrames * 2);
    // A position at the clip's end means silence.
    std::size_t at = clip_.size();
    while (running_) {
        if (triggered_.exchange(false)) {
            at = 0;
        }
        // Checked second, so silence wins when both flags are set.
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
        // Blocks while the buffer is full, which paces the loop.
        pa_simple_write(stream_, block, samples * 2, &error);
    }
}

} // namespace bench
