#include "audiolib/pulse_backend.h"

#include "audiolib/realtime_priority.h"

#include <algorithm>
#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace audiolib {
namespace {

constexpr std::size_t kFrameBytes = 2 * sizeof(float);

// The queue kept on the server, and how much of it the server asks for at a time. The queue
// never delays a change (it is written over), so it can be deep: the output survives its thread,
// or the sound server's thread that hands the stream its requests, being kept off the processor
// for the queue less one request, about 125 ms, as a host's busy machine (an encoder, a game, a
// browser) does to threads of ordinary priority. Without PA_STREAM_ADJUST_LATENCY the server asks
// the sink for the queue less twice the request (250 - 2 x 123 = 4 ms), and the sink runs at the
// lowest latency any of its streams asks: with a smaller request the board alone would hold the
// sink at a latency every change waits for.
constexpr unsigned kQueueMs = 250;
constexpr unsigned kRequestMs = 123;
// A change writes this much of the new sound first, so that the server has it before the rest of
// the queue is rendered again.
constexpr unsigned kFirstWriteMs = 10;
// A change is written this far past the frame the server is estimated to read next: the sink
// reads in small blocks, so the estimate runs a little behind.
constexpr unsigned kOverwriteMarginMs = 1;
// A close waits for the server to read past the fade-out (the mixer's 4 ms ramp), asking it
// this often, then for the sink to play what it has read, and a little more.
constexpr unsigned kRampMs = 5;
constexpr std::chrono::milliseconds kPollInterval{2};
constexpr std::chrono::milliseconds kSinkAllowance{2};

std::size_t framesIn(unsigned ms, unsigned rate) {
    return static_cast<std::size_t>(rate) * ms / 1000;
}

// Holds the main loop's lock for a scope.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop)
        : loop_(loop) {
        pa_threaded_mainloop_lock(loop_);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

} // namespace

PulseBackend::PulseBackend()
    : loop_(pa_threaded_mainloop_new())
    , wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    pa_threaded_mainloop_set_name(loop_, "audio output");
    LoopLock lock(loop_);
    connect();
    pa_threaded_mainloop_start(loop_);
}

PulseBackend::~PulseBackend() {
    {
        LoopLock lock(loop_);
        closeStream();
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    ::close(wakeFd_);
}

// Under the lock. The answer comes to onContextState.
void PulseBackend::connect() {
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Sound board");
    link_ = Link::Connecting;
    listed_ = listing_ = relist_ = false;
    pa_context_set_state_callback(context_, &PulseBackend::onContextState, this);
    pa_context_set_subscribe_callback(context_, &PulseBackend::onSubscription, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        link_ = Link::Failed;
    }
}

// Under the lock: connects again when the server went away (it may have been restarted), and
// waits for its answer.
void PulseBackend::ensureConnected() {
    if (link_ == Link::Failed) {
        closeStream();
        connect();
    }
    waitForAnswer();
}

void PulseBackend::waitForAnswer() {
    while (link_ == Link::Connecting || (link_ == Link::Ready && !listed_)) {
        pa_threaded_mainloop_wait(loop_);
    }
}

bool PulseBackend::available() {
    LoopLock lock(loop_);
    waitForAnswer();
    return link_ == Link::Ready;
}

std::vector<OutputDevice> PulseBackend::devices() {
    LoopLock lock(loop_);
    ensureConnected();
    return link_ == Link::Ready ? sinks_ : std::vector<OutputDevice>{};
}

void PulseBackend::onContextState(pa_context* context, void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        b.link_ = Link::Ready;
        pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr);
        b.listSinks();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        b.link_ = Link::Failed;
        b.sinks_.clear();
        break;
    default:
        return;
    }
    pa_threaded_mainloop_signal(b.loop_, 0);
}

void PulseBackend::onSubscription(pa_context*, pa_subscription_event_type_t type, std::uint32_t,
                                  void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK ||
        kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
        return;
    }
    if (b.listing_) {
        b.relist_ = true;
    } else {
        b.listSinks();
    }
}

void PulseBackend::listSinks() {
    listing_ = true;
    relist_ = false;
    pendingSinks_.clear();
    const auto each = [](pa_context*, const pa_sink_info* info, int last, void* self) {
        auto& b = *static_cast<PulseBackend*>(self);
        if (!last) {
            b.pendingSinks_.push_back({info->name, info->description ? info->description : ""});
            return;
        }
        b.listing_ = false;
        // A failed listing keeps the sinks known before.
        if (last > 0) {
            b.sinks_.swap(b.pendingSinks_);
        }
        b.listed_ = true;
        if (b.relist_) {
            b.listSinks();
        }
        pa_threaded_mainloop_signal(b.loop_, 0);
    };
    if (pa_operation* op = pa_context_get_sink_info_list(context_, each, this)) {
        pa_operation_unref(op);
    } else {
        listing_ = false;
    }
}

bool PulseBackend::open(const std::string* device, unsigned rate, AudioRenderer& renderer) {
    LoopLock lock(loop_);
    ensureConnected();
    if (link_ != Link::Ready || stream_) {
        return false;
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate, 2};
    stream_ = pa_stream_new(context_, "Sound effects", &spec, nullptr);
    if (!stream_) {
        return false;
    }
    queueFrames_ = framesIn(kQueueMs, rate);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(queueFrames_ * kFrameBytes);
    attr.prebuf = 0;
    attr.minreq = static_cast<std::uint32_t>(framesIn(kRequestMs, rate) * kFrameBytes);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    // A chosen sink that goes away ends the stream rather than moving it to another card: the
    // effects must never reach a card the user did not pick.
    const auto flags = device ? PA_STREAM_DONT_MOVE : PA_STREAM_NOFLAGS;
    renderer_ = &renderer;
    rate_ = rate;
    buffer_.assign(2 * queueFrames_, 0.0f);
    readFrame_ = timedReadFrame_ = 0;
    readTime_ = timedReadTime_ = std::chrono::steady_clock::now();
    timingAsked_ = false;
    pa_stream_set_state_callback(stream_, &PulseBackend::onStreamState, this);
    pa_stream_set_write_callback(stream_, &PulseBackend::onWrite, this);
    if (pa_stream_connect_playback(stream_, device ? device->c_str() : nullptr, &attr, flags,
                                   nullptr, nullptr) < 0) {
        closeStream();
        return false;
    }
    pa_stream_state_t state;
    while ((state = pa_stream_get_state(stream_)) == PA_STREAM_CREATING) {
        pa_threaded_mainloop_wait(loop_);
    }
    if (state != PA_STREAM_READY) {
        closeStream();
        return false;
    }
    if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_)) {
        queueFrames_ = std::min<std::size_t>(granted->tlength / kFrameBytes, queueFrames_);
    }
    wake_ =
        pa_threaded_mainloop_get_api(loop_)->io_new(pa_threaded_mainloop_get_api(loop_), wakeFd_,
                                                    PA_IO_EVENT_INPUT, &PulseBackend::onWake, this);
    return true;
}

void PulseBackend::onStreamState(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseBackend*>(self)->loop_, 0);
}

// The server asks for `bytes` when its queue is that much short of the target: so the frame it
// reads next is the target's length behind the end of the queue once they are written.
void PulseBackend::onWrite(pa_stream*, std::size_t bytes, void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    if (!b.priorityAsked_) {
        b.priorityAsked_ = true;
        AskRealtimePriority();
    }
    const std::size_t frames = bytes / kFrameBytes;
    b.readFrame_ = static_cast<std::int64_t>(b.renderer_->position() + frames) -
                   static_cast<std::int64_t>(b.queueFrames_);
    b.readTime_ = std::chrono::steady_clock::now();
    b.renderQueue(frames);
    b.askTiming();
}

// Renders `frames` and appends them to the queue, after whatever the write index points at.
void PulseBackend::renderQueue(std::size_t frames) {
    while (frames > 0) {
        const std::size_t n = std::min(frames, buffer_.size() / 2);
        renderer_->render(buffer_.data(), n);
        pa_stream_write(stream_, buffer_.data(), n * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        frames -= n;
    }
}

// Under the lock: asks the server where it reads, unless a question is still open. The answer
// comes to onTiming.
void PulseBackend::askTiming() {
    if (timingAsked_) {
        return;
    }
    if (pa_operation* op = pa_stream_update_timing_info(stream_, &PulseBackend::onTiming, this)) {
        timingAsked_ = true;
        pa_operation_unref(op);
    }
}

// The server's read index at the moment it answered, kept with that moment on the steady clock
// (the answer's time is on the wall clock).
void PulseBackend::onTiming(pa_stream* stream, int success, void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    b.timingAsked_ = false;
    const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
    if (!timing || timing->read_index_corrupt) {
        return;
    }
    timeval wall{};
    gettimeofday(&wall, nullptr);
    const auto age = std::chrono::microseconds(pa_timeval_diff(&wall, &timing->timestamp));
    b.timedReadFrame_ = timing->read_index / static_cast<std::int64_t>(kFrameBytes);
    b.timedReadTime_ = std::chrono::steady_clock::now() - age;
}

// Where the server reads now, from two reckonings that can each only lag behind it: the last
// request for sound (late when its delivery was), and the last answer to a question (as old as
// the answer). The later of the two is the nearer.
std::int64_t PulseBackend::readFrameNow() const {
    const auto now = std::chrono::steady_clock::now();
    const auto since = [&](std::int64_t frame, std::chrono::steady_clock::time_point at) {
        return frame + std::chrono::duration_cast<std::chrono::microseconds>(now - at).count() *
                           rate_ / 1'000'000;
    };
    return std::max(since(readFrame_, readTime_), since(timedReadFrame_, timedReadTime_));
}

// Takes the mix back to just past the frame the server reads next and writes it again from
// there to the end of the queue. The server's write index counts the frames written, as the
// mix's position does, so the frame is written at its own index. An absolute seek is not
// counted as written by the server: it asks for the overwritten bytes again, which is what the
// client library has counted, and the queue keeps its length. (A relative seek back would be
// counted, and the queue would fall short by the overwritten length and run dry.) Where the
// frame lies before what the sink has already read, the server makes the sink read again. Gives the
// frame the new sound starts at.
std::int64_t PulseBackend::overwriteQueue() {
    const std::uint64_t end = renderer_ ? renderer_->position() : 0;
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        return static_cast<std::int64_t>(end);
    }
    const std::int64_t from =
        readFrameNow() + static_cast<std::int64_t>(framesIn(kOverwriteMarginMs, rate_));
    renderer_->rewindTo(static_cast<std::uint64_t>(std::max<std::int64_t>(from, 0)));
    const std::uint64_t start = renderer_->position();
    if (start >= end) {
        return static_cast<std::int64_t>(end);
    }
    // Each piece at its own index, so that the server counts none of them as new.
    std::size_t piece = framesIn(kFirstWriteMs, rate_);
    for (std::uint64_t at = start; at < end; at += piece, piece = buffer_.size() / 2) {
        piece = std::min<std::size_t>(piece, end - at);
        renderer_->render(buffer_.data(), piece);
        pa_stream_write(stream_, buffer_.data(), piece * kFrameBytes, nullptr,
                        static_cast<std::int64_t>(at * kFrameBytes), PA_SEEK_ABSOLUTE);
    }
    return static_cast<std::int64_t>(start);
}

void PulseBackend::onWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
    std::uint64_t count = 0;
    if (read(fd, &count, sizeof count) == sizeof count) {
        static_cast<PulseBackend*>(self)->overwriteQueue();
    }
}

void PulseBackend::changed() {
    const std::uint64_t one = 1;
    // A full counter already wakes the loop; nothing is lost when this write fails.
    [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
}

// The fade-out of everything is written from the next frame the server reads; the stream closes
// once the server has read past the fade and the sink has had time to play it, for at most
// `limit`. Asked of the server, not estimated: a busy server reads late.
void PulseBackend::close(std::chrono::milliseconds limit) {
    LoopLock lock(loop_);
    if (!stream_) {
        return;
    }
    if (pa_stream_get_state(stream_) == PA_STREAM_READY && limit.count() > 0) {
        const auto until = std::chrono::steady_clock::now() + limit;
        const std::int64_t fadeEnd =
            overwriteQueue() + static_cast<std::int64_t>(framesIn(kRampMs, rate_));
        while (std::chrono::steady_clock::now() < until) {
            const auto sinkDelay = fadeReadAt(fadeEnd);
            if (sinkDelay) {
                sleepUnlocked(std::min<std::chrono::steady_clock::duration>(
                    *sinkDelay + kSinkAllowance, until - std::chrono::steady_clock::now()));
                break;
            }
            sleepUnlocked(kPollInterval);
        }
    }
    closeStream();
}

// Under the lock: once the server has read up to `frame`, how long its sink takes to play what it
// has read; nothing before.
std::optional<std::chrono::microseconds> PulseBackend::fadeReadAt(std::int64_t frame) {
    bool answered = false;
    const auto done = [](pa_stream*, int, void* flag) { *static_cast<bool*>(flag) = true; };
    pa_operation* op = pa_stream_update_timing_info(stream_, done, &answered);
    if (!op) {
        return std::chrono::microseconds(0);
    }
    // The answer comes on the main loop's thread, which signals no one: look again shortly.
    while (!answered && pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        sleepUnlocked(std::chrono::microseconds(200));
    }
    pa_operation_unref(op);
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (!timing || timing->read_index_corrupt) {
        return std::chrono::microseconds(0);
    }
    if (timing->read_index < frame * static_cast<std::int64_t>(kFrameBytes)) {
        return std::nullopt;
    }
    return std::chrono::microseconds(timing->sink_usec);
}

void PulseBackend::sleepUnlocked(std::chrono::steady_clock::duration time) {
    pa_threaded_mainloop_unlock(loop_);
    std::this_thread::sleep_for(time);
    pa_threaded_mainloop_lock(loop_);
}

// Under the lock.
void PulseBackend::closeStream() {
    if (wake_) {
        pa_threaded_mainloop_get_api(loop_)->io_free(wake_);
        wake_ = nullptr;
    }
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    renderer_ = nullptr;
}

bool PulseBackend::running() {
    LoopLock lock(loop_);
    return stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY;
}

} // namespace audiolib
