#include "audiolib/pulse_backend.h"

#include "audiolib/mixer.h"
#include "audiolib/realtime_priority.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <pulse/pulseaudio.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

namespace audiolib {

// Holds the main loop's lock for a scope, or stands for the hold of a callback, which the main
// loop's thread already has. It is the proof that the helpers of PulseBackend ask for, and what a
// wait releases while it waits.
class PulseBackend::LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop)
        : loop_(loop)
        , owned_(true) {
        lock();
    }
    ~LoopLock() {
        if (owned_) {
            unlock();
        }
    }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

    // For a callback of the main loop, which runs with the lock held.
    static LoopLock inCallback(pa_threaded_mainloop* loop) { return LoopLock(loop, false); }

    // For waits only (std::condition_variable_any).
    void lock() { pa_threaded_mainloop_lock(loop_); }
    void unlock() { pa_threaded_mainloop_unlock(loop_); }

private:
    LoopLock(pa_threaded_mainloop* loop, bool owned)
        : loop_(loop)
        , owned_(owned) {}

    pa_threaded_mainloop* loop_;
    bool owned_;
};

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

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
// A change takes the mix back over the whole queue, so the mix keeps at least that much history
// (at the highest mixing rate the board opens, 48,000 Hz).
static_assert(std::size_t{kQueueMs} * 48000 / 1000 <= Mixer::kHistoryFrames,
              "the mix's history covers the queue it is written over");
// Where a change is written. The server takes a write in on its main thread, which runs at
// ordinary priority, and passes it to the sink's thread: on a busy machine that takes it a few
// milliseconds now and then. Whatever lands where the sink has already read is taken back by
// PulseAudio from the sink (a rewind) as far as the sink has not played it; only what the sink
// has played by then is lost, and losing the head of a change (the old sound's fade and the new
// one's start) is a click. So a change starts kLead past the frame the sink plays now, which is
// also about when it is heard, and never before what the sink may have read (it reads in blocks
// of its latency) plus a margin for the server's delay (for a sink or server that takes nothing
// back): the longest the server kept the last 64 questions of where it reads waiting, at least
// kLeastMargin and at most kLargestMargin. A server that keeps them waiting longer than the lead
// delays the change rather than clicking.
constexpr auto kLead = 5ms;
constexpr auto kLeastMargin = 2ms;
constexpr auto kLargestMargin = 40ms;
// How often the server is asked where it reads while the sink has not yet begun to take sound
// from a new stream.
constexpr auto kUnplayedPoll = 10ms;
// After this long of silence rendered for the queue (all of the queue is silence by then), the
// stream rests: corked, it costs the sink, the server and this process nothing until the next
// change. The server is asked where the corked stream stands right after the cork, and again
// once the sink has surely given back what it had taken ahead of that (the first answer may
// come before, and stands that much past the frame the sink will read first on the uncork).
constexpr auto kRestAfter = 5s;
constexpr auto kRestSettle = 50ms;
// Notices that arrive this soon after the first one are taken with it: the calls of one press
// (stop, free, create, play, volume) rewrite the queue once.
constexpr auto kGatherNotices = 700us;
// A close waits for the server to read past the fade-out (the mixer's ramp and a millisecond),
// asking it this often, then for the sink to play what it has read, and a little more.
constexpr auto kFadeOut = std::chrono::duration_cast<std::chrono::microseconds>(Mixer::kRamp) + 1ms;
constexpr auto kPollInterval = 2ms;
constexpr auto kSinkAllowance = 2ms;
// A server that has kept a question waiting for twice as long as the longest of its last answers
// took, and at least kLeastPatience, is taken not to answer: a Free does not wait for a fade-out
// that a stopped server will not play, and an Init does not wait for its stream. (A busy server's
// main thread answers within a few milliseconds, now and then 20 ms.)
constexpr auto kLeastPatience = 20ms;
constexpr auto kMostPatience = 50ms;
// How long an API call waits for the server's first answer after a connection began, and for a
// new stream to be ready; then it goes on without. The first look at the server, before the
// program lists its devices, waits longer for a busy server.
constexpr auto kAnswerWait = 100ms;
constexpr auto kFirstAnswerWait = 1000ms;
constexpr auto kStreamWait = 40ms;
// Connecting again after the server went away: the first attempt soon, then backing off to
// once a second. An attempt the server does not answer is given up after kConnectLimit.
constexpr auto kFirstRetry = 50ms;
constexpr auto kLongestRetry = 1000ms;
constexpr auto kConnectLimit = 2000ms;

std::size_t framesIn(unsigned ms, unsigned rate) {
    return static_cast<std::size_t>(rate) * ms / 1000;
}

std::int64_t framesIn(std::chrono::microseconds time, unsigned rate) {
    return time.count() * static_cast<std::int64_t>(rate) / 1'000'000;
}

// Whether a sound server is installed, found on PATH by either name it goes by.
bool serverInstalled() {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        const std::filesystem::path dir(dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        for (const char* name : {"pulseaudio", "pipewire-pulse"}) {
            std::error_code error;
            if (!dir.empty() && std::filesystem::exists(dir / name, error)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

PulseBackend::PulseBackend()
    : loop_(pa_threaded_mainloop_new())
    , backoff_(kFirstRetry)
    , wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    pa_threaded_mainloop_set_name(loop_, "audio output");
    LoopLock lock(loop_);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    wake_ = api->io_new(api, wakeFd_, PA_IO_EVENT_INPUT, &PulseBackend::onWake, this);
    reconnect_ = newTimer(lock, &PulseBackend::onReconnectTimer);
    rewrite_ = newTimer(lock, &PulseBackend::onRewriteTimer);
    timing_ = newTimer(lock, &PulseBackend::onTimingTimer);
    connect(lock);
    pa_threaded_mainloop_start(loop_);
}

PulseBackend::~PulseBackend() {
    {
        LoopLock lock(loop_);
        open_ = false;
        closeStream(lock);
        dropContext(lock);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        api->io_free(wake_);
        api->time_free(reconnect_);
        api->time_free(rewrite_);
        api->time_free(timing_);
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    ::close(wakeFd_);
}

pa_time_event* PulseBackend::newTimer(const LoopLock&, pa_time_event_cb_t callback) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    pa_time_event* timer = api->time_new(api, nullptr, callback, this);
    return timer;
}

// The main loop's timers run on the wall clock.
void PulseBackend::startTimer(const LoopLock&, pa_time_event* timer, std::chrono::microseconds in) {
    timeval at{};
    gettimeofday(&at, nullptr);
    pa_timeval_add(&at, static_cast<pa_usec_t>(in.count()));
    pa_threaded_mainloop_get_api(loop_)->time_restart(timer, &at);
}

void PulseBackend::dropContext(const LoopLock&) {
    if (!context_) {
        return;
    }
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

// The answer comes to onContextState; an attempt that gets none is given up by the reconnect
// timer.
void PulseBackend::connect(const LoopLock& lock) {
    dropContext(lock);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Sound board");
    link_ = Link::Connecting;
    connectedAt_ = Clock::now();
    heardAt_ = askedAt_ = connectedAt_;
    listed_ = listing_ = relist_ = false;
    pa_context_set_state_callback(context_, &PulseBackend::onContextState, this);
    pa_context_set_subscribe_callback(context_, &PulseBackend::onSubscription, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        link_ = Link::Failed;
        scheduleReconnect(lock);
        return;
    }
    startTimer(lock, reconnect_, kConnectLimit);
}

void PulseBackend::scheduleReconnect(const LoopLock& lock) {
    startTimer(lock, reconnect_, backoff_);
    backoff_ = std::min(backoff_ * 2, kLongestRetry);
}

// A connection that failed is tried again; one still waiting for the server's answer is given
// up and tried again, as a server that does not answer is as good as gone.
void PulseBackend::onReconnectTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    const auto lock = LoopLock::inCallback(b.loop_);
    if (b.link_ == Link::Ready) {
        return;
    }
    if (b.link_ == Link::Connecting) {
        b.dropContext(lock);
        b.link_ = Link::Failed;
        b.answered_.notify_all();
        b.scheduleReconnect(lock);
        return;
    }
    b.connect(lock);
}

// Waits for the server's first answer since the connection began, for at most `limit` from
// then.
void PulseBackend::waitForAnswer(LoopLock& lock, std::chrono::milliseconds limit) {
    const auto until = connectedAt_ + limit;
    while (link_ == Link::Connecting || (link_ == Link::Ready && !listed_)) {
        if (!waitUntil(lock, until)) {
            return;
        }
    }
}

// Waits for a signal from the main loop's thread, until `until`; false once it has passed.
bool PulseBackend::waitUntil(LoopLock& lock, Clock::time_point until) {
    if (Clock::now() >= until) {
        return false;
    }
    answered_.wait_until(lock, until);
    return true;
}

void PulseBackend::asked(const LoopLock&) {
    if (askedAt_ <= heardAt_) {
        askedAt_ = Clock::now();
    }
}

void PulseBackend::heard(const LoopLock&) {
    heardAt_ = Clock::now();
}

// When the question the server keeps waiting makes it a server that does not answer; never, while
// none waits.
Clock::time_point PulseBackend::givenUpAt(const LoopLock&) const {
    if (askedAt_ <= heardAt_) {
        return Clock::time_point::max();
    }
    const auto longest = *std::max_element(serverDelays_.begin(), serverDelays_.end());
    return askedAt_ +
           std::clamp<std::chrono::microseconds>(2 * longest, kLeastPatience, kMostPatience);
}

bool PulseBackend::serverSilent(const LoopLock& lock) const {
    return Clock::now() >= givenUpAt(lock);
}

bool PulseBackend::available() {
    LoopLock lock(loop_);
    waitForAnswer(lock, kFirstAnswerWait);
    if (link_ == Link::Ready) {
        return true;
    }
    const char* sdl = std::getenv("SDL_AUDIODRIVER");
    return (!sdl || !*sdl) && serverInstalled();
}

std::vector<OutputDevice> PulseBackend::devices() {
    LoopLock lock(loop_);
    waitForAnswer(lock, kAnswerWait);
    return link_ == Link::Ready ? sinks_ : std::vector<OutputDevice>{};
}

void PulseBackend::onContextState(pa_context* context, void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    const auto lock = LoopLock::inCallback(b.loop_);
    b.heard(lock);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        b.link_ = Link::Ready;
        b.backoff_ = kFirstRetry;
        pa_threaded_mainloop_get_api(b.loop_)->time_restart(b.reconnect_, nullptr);
        pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr);
        b.listSinks(lock);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        b.link_ = Link::Failed;
        b.sinks_.clear();
        b.listed_ = false;
        b.closeStream(lock);
        b.scheduleReconnect(lock);
        break;
    default:
        return;
    }
    b.answered_.notify_all();
}

void PulseBackend::onSubscription(pa_context*, pa_subscription_event_type_t type, std::uint32_t,
                                  void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    const auto lock = LoopLock::inCallback(b.loop_);
    b.heard(lock);
    const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK ||
        kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
        return;
    }
    if (b.listing_) {
        b.relist_ = true;
    } else {
        b.listSinks(lock);
    }
}

// Once listed, an open output without a stream makes one, now that its sink may be back.
void PulseBackend::listSinks(const LoopLock& lock) {
    listing_ = true;
    relist_ = false;
    pendingSinks_.clear();
    const auto each = [](pa_context*, const pa_sink_info* info, int last, void* self) {
        auto& b = *static_cast<PulseBackend*>(self);
        const auto lock = LoopLock::inCallback(b.loop_);
        b.heard(lock);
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
            b.listSinks(lock);
        } else if (b.open_ && !b.stream_) {
            b.startStream(lock);
        }
        b.answered_.notify_all();
    };
    if (pa_operation* op = pa_context_get_sink_info_list(context_, each, this)) {
        asked(lock);
        pa_operation_unref(op);
    } else {
        listing_ = false;
    }
}

bool PulseBackend::sinkListed(const LoopLock&) const {
    return !device_ || std::any_of(sinks_.begin(), sinks_.end(),
                                   [&](const OutputDevice& s) { return s.id == *device_; });
}

bool PulseBackend::open(const std::string* device, unsigned rate, AudioRenderer& renderer) {
    LoopLock lock(loop_);
    if (open_) {
        return false;
    }
    waitForAnswer(lock, kAnswerWait);
    device_ = device ? std::optional<std::string>(*device) : std::nullopt;
    if (link_ == Link::Ready && listed_ && !sinkListed(lock)) {
        return false;
    }
    open_ = true;
    renderer_ = &renderer;
    rate_ = rate;
    queueFrames_ = framesIn(kQueueMs, rate);
    buffer_.assign(2 * queueFrames_, 0.0f);
    startStream(lock);
    // A stream is ready within milliseconds of a server that answers; one that does not answer
    // gets the stream when it does.
    const auto until = Clock::now() + kStreamWait;
    while (stream_ && pa_stream_get_state(stream_) == PA_STREAM_CREATING &&
           waitUntil(lock, std::min(until, givenUpAt(lock)))) {
    }
    return true;
}

// Makes the output's stream on its sink, where the server is there and lists it; the stream's
// state comes to onStreamState.
void PulseBackend::startStream(const LoopLock& lock) {
    if (stream_ || link_ != Link::Ready || !listed_ || !sinkListed(lock)) {
        return;
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate_, 2};
    stream_ = pa_stream_new(context_, "Sound effects", &spec, nullptr);
    if (!stream_) {
        return;
    }
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(framesIn(kQueueMs, rate_) * kFrameBytes);
    attr.prebuf = 0;
    attr.minreq = static_cast<std::uint32_t>(framesIn(kRequestMs, rate_) * kFrameBytes);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    queueFrames_ = framesIn(kQueueMs, rate_);
    // A chosen sink that goes away ends the stream rather than moving it to another card: the
    // effects must never reach a card the user did not pick.
    const auto flags = device_ ? PA_STREAM_DONT_MOVE : PA_STREAM_NOFLAGS;
    // What played when an earlier stream was lost, or was started while there was none, is not
    // heard late on this one. The new stream's indices count from 0 where the mix stands now.
    renderer_->cutOff();
    streamBase_ = static_cast<std::int64_t>(renderer_->position());
    readFrame_ = timedReadFrame_ = timedPlayFrame_ = streamBase_;
    playKnown_ = streamPlayed_ = false;
    readTime_ = timedReadTime_ = sinkAheadSince_ = Clock::now();
    sinkAhead_ = sinkAheadBefore_ = std::chrono::microseconds(0);
    serverDelays_.fill(std::chrono::microseconds(0));
    timingAsked_ = false;
    soundUntil_ = renderer_->position();
    resting_ = restQuestion_ = restIndexKnown_ = waking_ = false;
    pa_stream_set_state_callback(stream_, &PulseBackend::onStreamState, this);
    pa_stream_set_write_callback(stream_, &PulseBackend::onWrite, this);
    if (pa_stream_connect_playback(stream_, device_ ? device_->c_str() : nullptr, &attr, flags,
                                   nullptr, nullptr) < 0) {
        closeStream(lock);
        return;
    }
    asked(lock);
}

void PulseBackend::onStreamState(pa_stream* stream, void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    const auto lock = LoopLock::inCallback(b.loop_);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        // The server's answer (CREATING, for one, comes from the client library itself).
        b.heard(lock);
        if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream)) {
            b.queueFrames_ = std::min<std::size_t>(granted->tlength / kFrameBytes, b.queueFrames_);
        }
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        b.streamLost(lock);
        break;
    default:
        break;
    }
    b.answered_.notify_all();
}

// The stream ended under the output (its sink went away, or the server refused it): silent
// until the sink is listed again, when listSinks() makes a new one.
void PulseBackend::streamLost(const LoopLock& lock) {
    closeStream(lock);
}

// The server asks for `bytes` when its queue is that much short of the target: so the frame it
// reads next is the target's length behind the end of the queue once they are written.
void PulseBackend::onWrite(pa_stream*, std::size_t bytes, void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    const auto lock = LoopLock::inCallback(b.loop_);
    b.heard(lock);
    if (!b.priorityAsked_) {
        b.priorityAsked_ = true;
        AskRealtimePriority();
    }
    const std::size_t frames = bytes / kFrameBytes;
    // A resting stream stands where the server last said.
    if (!b.resting_) {
        b.readFrame_ = static_cast<std::int64_t>(b.renderer_->position() + frames) -
                       static_cast<std::int64_t>(b.queueFrames_);
        b.readTime_ = Clock::now();
    }
    b.renderQueue(lock, frames);
    b.restIfSilent(lock);
    if (!b.resting_) {
        b.askTiming(lock);
    }
}

// Renders `frames` and appends them to the queue, after whatever the write index points at.
void PulseBackend::renderQueue(const LoopLock& lock, std::size_t frames) {
    while (frames > 0) {
        const std::size_t n = std::min(frames, buffer_.size() / 2);
        const std::uint64_t at = renderer_->position();
        renderer_->render(buffer_.data(), n);
        noteSound(lock, at, n);
        pa_stream_write(stream_, buffer_.data(), n * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        frames -= n;
    }
}

// Keeps soundUntil_ past the last frame with sound of the `frames` just rendered into buffer_
// from mix frame `at`.
void PulseBackend::noteSound(const LoopLock&, std::uint64_t at, std::size_t frames) {
    const auto last = std::find_if(std::make_reverse_iterator(buffer_.begin() + 2 * frames),
                                   buffer_.rend(), [](float s) { return s != 0.0f; });
    if (last != buffer_.rend()) {
        const auto sample = static_cast<std::uint64_t>(buffer_.rend() - last - 1);
        soundUntil_ = std::max(soundUntil_, at + sample / 2 + 1);
    }
}

// Once the queue holds nothing but silence and has for kRestAfter, corks the stream. Nothing
// playing is cut: the sink has only silence left to play. The sound's position stands still while
// the stream rests, as nothing is heard of it.
void PulseBackend::restIfSilent(const LoopLock& lock) {
    if (resting_ || rewritePending_ || !stream_ ||
        pa_stream_get_state(stream_) != PA_STREAM_READY ||
        renderer_->position() <
            soundUntil_ + static_cast<std::uint64_t>(rate_) * kRestAfter.count()) {
        return;
    }
    pa_operation* op = pa_stream_cork(stream_, 1, nullptr, nullptr);
    if (!op) {
        return;
    }
    pa_operation_unref(op);
    resting_ = true;
    restQuestion_ = restIndexKnown_ = waking_ = false;
    askRestIndex(lock);
    startTimer(lock, timing_, kRestSettle);
}

// Uncorks a resting stream once a change has been written from `start`. Until the server says
// the sink plays it (asked every kUnplayedPoll, as for a new stream), the stream is reckoned as
// read from `start` since now: the sink cannot have read further than that and what it takes
// ahead (which a change allows for), so a change written meanwhile never lands where it has read,
// though it may land a little later than it had to.
void PulseBackend::wake(const LoopLock& lock, std::int64_t start) {
    if (pa_operation* op = pa_stream_cork(stream_, 0, nullptr, nullptr)) {
        pa_operation_unref(op);
    }
    resting_ = restQuestion_ = restIndexKnown_ = false;
    waking_ = true;
    streamPlayed_ = playKnown_ = false;
    readFrame_ = timedReadFrame_ = timedPlayFrame_ = start;
    readTime_ = timedReadTime_ = Clock::now();
    pa_threaded_mainloop_get_api(loop_)->time_restart(timing_, nullptr);
    askTiming(lock);
    if (timingAsked_) {
        // A question asked while the stream rested is still open; its answer asks again.
        startTimer(lock, timing_, kUnplayedPoll);
    }
}

// Asks the server where it reads, unless a question is still open. The answer comes to
// onTiming.
void PulseBackend::askTiming(const LoopLock& lock) {
    if (timingAsked_ || !stream_) {
        return;
    }
    if (pa_operation* op = pa_stream_update_timing_info(stream_, &PulseBackend::onTiming, this)) {
        asked(lock);
        timingAsked_ = true;
        gettimeofday(&timingAskedAt_, nullptr);
        pa_operation_unref(op);
    }
}

// The server's read index at the moment it answered, kept with that moment on the steady clock
// (the answer's time is on the wall clock), and how far the sink had taken sound past it.
void PulseBackend::onTiming(pa_stream* stream, int success, void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    const auto lock = LoopLock::inCallback(b.loop_);
    b.heard(lock);
    b.timingAsked_ = false;
    b.answered_.notify_all();
    if (stream != b.stream_) {
        return;
    }
    const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
    if (b.resting_) {
        // Only the question asked after the cork says where the resting stream stands.
        if (!b.restQuestion_) {
            return;
        }
        b.restQuestion_ = false;
        if (!timing || timing->read_index_corrupt) {
            b.startTimer(lock, b.timing_, kRestSettle);
            return;
        }
        b.readFrame_ = b.timedReadFrame_ =
            timing->read_index / static_cast<std::int64_t>(kFrameBytes) + b.streamBase_;
        b.restIndexKnown_ = true;
        return;
    }
    if (!timing || timing->read_index_corrupt) {
        return;
    }
    timeval wall{};
    gettimeofday(&wall, nullptr);
    const auto age = std::chrono::microseconds(pa_timeval_diff(&wall, &timing->timestamp));
    // The server's clock is the same machine's: the answer's time less the question's is how long
    // the question waited for the server.
    if (pa_timeval_cmp(&timing->timestamp, &b.timingAskedAt_) > 0) {
        b.serverDelays_[b.nextDelay_++ % b.serverDelays_.size()] =
            std::chrono::microseconds(pa_timeval_diff(&timing->timestamp, &b.timingAskedAt_));
    }
    b.timedReadFrame_ = timing->read_index / static_cast<std::int64_t>(kFrameBytes) + b.streamBase_;
    b.timedReadTime_ = Clock::now() - age;
    b.timedPlayFrame_ =
        b.timedReadFrame_ - framesIn(std::chrono::microseconds(timing->sink_usec), b.rate_);
    b.playKnown_ = true;
    // Until the sink takes from the stream, its latency is no measure of how far it reads ahead
    // of it, and the answer grows old fast: the sink may start at any moment.
    b.streamPlayed_ = timing->playing != 0;
    if (!b.streamPlayed_) {
        b.startTimer(lock, b.timing_, kUnplayedPoll);
        return;
    }
    if (b.waking_) {
        // The stream stood where the change was written until the sink began to play it, which
        // took the sink a while when it had been suspended: reckon from this answer.
        b.waking_ = false;
        b.readFrame_ = b.timedReadFrame_;
        b.readTime_ = b.timedReadTime_;
    }
    const auto now = Clock::now();
    if (now - b.sinkAheadSince_ >= 1s) {
        b.sinkAheadBefore_ = b.sinkAhead_;
        b.sinkAhead_ = std::chrono::microseconds(0);
        b.sinkAheadSince_ = now;
    }
    b.sinkAhead_ = std::max(b.sinkAhead_, std::chrono::microseconds(timing->sink_usec));
}

void PulseBackend::onTimingTimer(pa_mainloop_api* api, pa_time_event* event, const timeval*,
                                 void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    const auto lock = LoopLock::inCallback(b.loop_);
    api->time_restart(event, nullptr);
    if (b.resting_) {
        if (b.timingAsked_) {
            // A question is still open: ask after its answer.
            b.startTimer(lock, event, kUnplayedPoll);
            return;
        }
        b.askRestIndex(lock);
        return;
    }
    b.askTiming(lock);
}

// Asks where the resting stream stands, unless a question (which may have been asked before the
// cork) is still open; then the timer asks again later.
void PulseBackend::askRestIndex(const LoopLock& lock) {
    if (timingAsked_) {
        return;
    }
    askTiming(lock);
    restQuestion_ = timingAsked_;
}

// Where the server reads now, from two reckonings that can each only lag behind it: the last
// request for sound (late when its delivery was), and the last answer to a question (as old as
// the answer). The later of the two is the nearer. Before the sink takes its first sound from
// a new stream, the read index stands where it was. An uncorked stream is reckoned as read from
// the uncork on: never behind it, however soon the sink takes it up again.
std::int64_t PulseBackend::readFrameNow(const LoopLock&) const {
    if (!streamPlayed_ && !waking_) {
        return std::max(readFrame_, timedReadFrame_);
    }
    const auto now = Clock::now();
    const auto since = [&](std::int64_t frame, Clock::time_point at) {
        return frame +
               framesIn(std::chrono::duration_cast<std::chrono::microseconds>(now - at), rate_);
    };
    return std::max(since(readFrame_, readTime_), since(timedReadFrame_, timedReadTime_));
}

// The frame the sink plays now: it plays at its rate from what it last said it played. Until it
// has said, where it reads, which is never behind it.
std::int64_t PulseBackend::playFrameNow(const LoopLock& lock) const {
    if (!playKnown_) {
        return readFrameNow(lock);
    }
    const auto since =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - timedReadTime_);
    return timedPlayFrame_ + framesIn(since, rate_);
}

std::chrono::microseconds PulseBackend::overwriteMargin(const LoopLock&) const {
    const auto longest = *std::max_element(serverDelays_.begin(), serverDelays_.end());
    return std::clamp<std::chrono::microseconds>(longest, kLeastMargin, kLargestMargin);
}

// How far past the server's read index the sink may already have taken sound in.
std::int64_t PulseBackend::sinkAheadFrames(const LoopLock&) const {
    return framesIn(std::max(sinkAhead_, sinkAheadBefore_), rate_);
}

// Takes the mix back to the first frame a change can start at (see kLead) and writes it again
// from there to the end of the queue. The server's write index counts the frames written since
// the stream began, as the mix's position does from streamBase_, so each frame is written at its
// own index. An absolute seek is not counted as written by the server: it asks for the
// overwritten bytes again, which is what the client library has counted, and the queue keeps its
// length. (A relative seek back would be counted, and the queue would fall short by the
// overwritten length and run dry.) Gives the frame the new sound starts at.
std::int64_t PulseBackend::overwriteQueue(const LoopLock& lock) {
    const std::uint64_t end = renderer_ ? renderer_->position() : 0;
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        return static_cast<std::int64_t>(end);
    }
    // A resting stream is read from nowhere until it is uncorked, so the change starts where it
    // stands, once the server has said where that is.
    const std::int64_t from = resting_ && restIndexKnown_
                                  ? std::max(readFrame_, streamBase_)
                                  : std::max({playFrameNow(lock) + framesIn(kLead, rate_),
                                              readFrameNow(lock) + sinkAheadFrames(lock) +
                                                  framesIn(overwriteMargin(lock), rate_),
                                              streamBase_});
    // The mix starts again only on a block's first frame: the one at or after `from`.
    constexpr auto kBlock = static_cast<std::int64_t>(Mixer::kBlockFrames);
    renderer_->rewindTo(static_cast<std::uint64_t>((from + kBlock - 1) / kBlock * kBlock));
    const std::uint64_t start = renderer_->position();
    if (start >= end) {
        return static_cast<std::int64_t>(end);
    }
    soundUntil_ = std::min(soundUntil_, start);
    // Each piece at its own index, so that the server counts none of them as new. libpulse only
    // queues a write on the connection; every piece leaves when the main loop next turns, after
    // this returns. Rendering and writing the whole queue takes about 0.15 ms (now and then 2 ms
    // on a busy machine), so sending the head of a change ahead of the rest would not be heard,
    // and a rest that came late would let the old sound play on after the head.
    for (std::uint64_t at = start; at < end;) {
        const std::size_t piece = std::min<std::size_t>(buffer_.size() / 2, end - at);
        renderer_->render(buffer_.data(), piece);
        noteSound(lock, at, piece);
        const auto index = static_cast<std::int64_t>(at) - streamBase_;
        pa_stream_write(stream_, buffer_.data(), piece * kFrameBytes, nullptr,
                        index * static_cast<std::int64_t>(kFrameBytes), PA_SEEK_ABSOLUTE);
        at += piece;
    }
    if (resting_) {
        wake(lock, static_cast<std::int64_t>(start));
    }
    return static_cast<std::int64_t>(start);
}

// A notice of a change: the rewrite waits a moment for the notices that follow it.
void PulseBackend::onWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    const auto lock = LoopLock::inCallback(b.loop_);
    std::uint64_t count = 0;
    if (read(fd, &count, sizeof count) == sizeof count) {
        b.scheduleRewrite(lock);
    }
}

void PulseBackend::scheduleRewrite(const LoopLock& lock) {
    if (rewritePending_ || !stream_) {
        return;
    }
    rewritePending_ = true;
    startTimer(lock, rewrite_, kGatherNotices);
}

void PulseBackend::onRewriteTimer(pa_mainloop_api* api, pa_time_event* event, const timeval*,
                                  void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    const auto lock = LoopLock::inCallback(b.loop_);
    api->time_restart(event, nullptr);
    b.rewritePending_ = false;
    // Notices that came while the rewrite waited are part of it.
    std::uint64_t count = 0;
    [[maybe_unused]] const auto drained = read(b.wakeFd_, &count, sizeof count);
    b.overwriteQueue(lock);
}

void PulseBackend::changed() {
    const std::uint64_t one = 1;
    // A full counter already wakes the loop; nothing is lost when this write fails.
    [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
}

// The fade-out of everything is written from the next frame the sink can take; the stream closes
// once the server has read past the fade and the sink has had time to play it, for at most
// `limit`. Asked of the server, not estimated: a busy server reads late. A server that does not
// answer is left behind at once, or as soon as it keeps the question waiting too long: nothing
// plays the fade there.
void PulseBackend::close(std::chrono::milliseconds limit) {
    LoopLock lock(loop_);
    open_ = false;
    // A resting stream that no change has reached since is silent: there is no fade to play.
    const bool silent = resting_ && !changePending(lock);
    if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY && limit.count() > 0 &&
        !silent && !serverSilent(lock)) {
        const auto until = Clock::now() + limit;
        const std::int64_t fadeEnd =
            overwriteQueue(lock) + static_cast<std::int64_t>(framesIn(kFadeOut, rate_));
        while (stream_ && Clock::now() < until && !serverSilent(lock)) {
            if (const auto sinkDelay = fadeReadAt(lock, fadeEnd, until)) {
                const auto played = std::min(Clock::now() + *sinkDelay + kSinkAllowance, until);
                while (waitUntil(lock, played)) {
                }
                break;
            }
            waitUntil(lock, std::min(Clock::now() + kPollInterval, until));
        }
    }
    closeStream(lock);
    renderer_ = nullptr;
}

// Whether a change was noticed that has not been written yet.
bool PulseBackend::changePending(const LoopLock&) {
    std::uint64_t count = 0;
    return rewritePending_ || read(wakeFd_, &count, sizeof count) == sizeof count;
}

// Once the server has read up to `frame`, how long its sink takes to play what it has read;
// nothing before, nor when the server gives no answer by `until`.
std::optional<std::chrono::microseconds>
PulseBackend::fadeReadAt(LoopLock& lock, std::int64_t frame, Clock::time_point until) {
    bool answered = false;
    struct Question {
        PulseBackend* backend;
        bool* answered;
    } question{this, &answered};
    const auto done = [](pa_stream*, int, void* q) {
        auto* question = static_cast<Question*>(q);
        *question->answered = true;
        question->backend->heard(LoopLock::inCallback(question->backend->loop_));
        question->backend->answered_.notify_all();
    };
    pa_operation* op = pa_stream_update_timing_info(stream_, done, &question);
    if (!op) {
        return std::chrono::microseconds(0);
    }
    asked(lock);
    while (!answered && pa_operation_get_state(op) == PA_OPERATION_RUNNING &&
           waitUntil(lock, std::min(until, givenUpAt(lock)))) {
    }
    if (!answered) {
        // The question stays with the server; its answer must find nothing of this call.
        pa_operation_cancel(op);
        pa_operation_unref(op);
        return std::nullopt;
    }
    pa_operation_unref(op);
    const pa_timing_info* timing = stream_ ? pa_stream_get_timing_info(stream_) : nullptr;
    if (!timing || timing->read_index_corrupt) {
        return std::chrono::microseconds(0);
    }
    if (timing->read_index < (frame - streamBase_) * static_cast<std::int64_t>(kFrameBytes)) {
        return std::nullopt;
    }
    return std::chrono::microseconds(timing->sink_usec);
}

void PulseBackend::closeStream(const LoopLock&) {
    if (rewritePending_) {
        pa_threaded_mainloop_get_api(loop_)->time_restart(rewrite_, nullptr);
        rewritePending_ = false;
    }
    pa_threaded_mainloop_get_api(loop_)->time_restart(timing_, nullptr);
    resting_ = restQuestion_ = restIndexKnown_ = waking_ = false;
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    timingAsked_ = false;
}

bool PulseBackend::running() {
    LoopLock lock(loop_);
    return stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY;
}

} // namespace audiolib
