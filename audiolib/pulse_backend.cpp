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

namespace {

using Clock = OutputSession::Clock;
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
// A resting stream is corked. The server is asked where it stands right after the cork, and again
// once the sink has surely given back what it had taken ahead of that (the first answer may come
// before, and stands that much past the frame the sink will read first on the uncork).
constexpr auto kRestSettle = 50ms;
// Notices that arrive this soon after the first one are taken with it: the calls of one press
// (stop, free, create, play, volume) rewrite the queue once.
constexpr auto kGatherNotices = 700us;
// A close waits for the server to read past the fade-out (the mixer's ramp and a millisecond),
// then for the sink to play what it has read, and a little more.
constexpr auto kFadeOut = std::chrono::duration_cast<std::chrono::microseconds>(Mixer::kRamp) + 1ms;
constexpr auto kSinkAllowance = 2ms;

std::size_t framesIn(unsigned ms, unsigned rate) {
    return static_cast<std::size_t>(rate) * ms / 1000;
}

std::int64_t framesIn(std::chrono::microseconds time, unsigned rate) {
    return time.count() * static_cast<std::int64_t>(rate) / 1'000'000;
}

// Where libpulse finds the server first: the local socket PULSE_SERVER names, or the one in the
// runtime folder. Nothing for a server reached otherwise (over the network, or as the client's
// settings say), which the retries alone find again.
std::filesystem::path serverSocket() {
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server) {
        std::string_view first(server);
        first = first.substr(0, first.find(' '));
        if (first.starts_with("unix:")) {
            first.remove_prefix(5);
        }
        return first.starts_with('/') ? std::filesystem::path(first) : std::filesystem::path();
    }
    if (const char* runtime = std::getenv("PULSE_RUNTIME_PATH"); runtime && *runtime) {
        return std::filesystem::path(runtime) / "native";
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        return std::filesystem::path(runtime) / "pulse" / "native";
    }
    return {};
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
    , wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    pa_threaded_mainloop_set_name(loop_, "audio output");
    Lock lock(*this);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    wake_ = api->io_new(api, wakeFd_, PA_IO_EVENT_INPUT, &PulseBackend::onWake, this);
    sessionTimer_ = newTimer(lock, &PulseBackend::onSessionTimer);
    if (socketWatch_.fd() >= 0) {
        socketChange_ = api->io_new(api, socketWatch_.fd(), PA_IO_EVENT_INPUT,
                                    &PulseBackend::onSocketChange, this);
    }
    rewrite_ = newTimer(lock, &PulseBackend::onRewriteTimer);
    timing_ = newTimer(lock, &PulseBackend::onTimingTimer);
    start(lock);
    pa_threaded_mainloop_start(loop_);
}

PulseBackend::~PulseBackend() {
    {
        Lock lock(*this);
        finish(lock);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        api->io_free(wake_);
        api->time_free(sessionTimer_);
        if (socketChange_) {
            api->io_free(socketChange_);
        }
        api->time_free(rewrite_);
        api->time_free(timing_);
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    ::close(wakeFd_);
}

pa_time_event* PulseBackend::newTimer(const Lock&, pa_time_event_cb_t callback) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    pa_time_event* timer = api->time_new(api, nullptr, callback, this);
    return timer;
}

// The main loop's timers run on the wall clock.
void PulseBackend::startTimer(const Lock&, pa_time_event* timer, std::chrono::microseconds in) {
    timeval at{};
    gettimeofday(&at, nullptr);
    pa_timeval_add(&at, static_cast<pa_usec_t>(in.count()));
    pa_threaded_mainloop_get_api(loop_)->time_restart(timer, &at);
}

void PulseBackend::setTimer(const Lock& lock, Clock::time_point at) {
    if (at == Clock::time_point::max()) {
        pa_threaded_mainloop_get_api(loop_)->time_restart(sessionTimer_, nullptr);
        return;
    }
    startTimer(lock, sessionTimer_,
               std::chrono::duration_cast<std::chrono::microseconds>(
                   std::max(at - Clock::now(), Clock::duration::zero())));
}

void PulseBackend::onSocketChange(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t,
                                  void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    const auto lock = Lock::inEvent(b);
    if (b.socketWatch_.appeared()) {
        b.serverMayBeBack(lock);
    }
}

void PulseBackend::onSessionTimer(pa_mainloop_api* api, pa_time_event* event, const timeval*,
                                  void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    const auto lock = Lock::inEvent(b);
    api->time_restart(event, nullptr);
    b.timerFired(lock);
}

void PulseBackend::disconnect(const Lock&) {
    if (!context_) {
        return;
    }
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

// The answer comes to onContextState. Until the server has answered, its socket is watched: a
// server that is not there yet, or goes, is connected to again as soon as it makes its socket.
bool PulseBackend::connect(const Lock&) {
    socketWatch_.watch(serverSocket());
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Sound board");
    listing_ = relist_ = false;
    pa_context_set_state_callback(context_, &PulseBackend::onContextState, this);
    pa_context_set_subscribe_callback(context_, &PulseBackend::onSubscription, this);
    return pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

bool PulseBackend::available() {
    Lock lock(*this);
    waitForAnswer(lock, kFirstAnswerWait);
    if (link(lock) == Link::Ready) {
        return true;
    }
    const char* sdl = std::getenv("SDL_AUDIODRIVER");
    return (!sdl || !*sdl) && serverInstalled();
}

void PulseBackend::onContextState(pa_context* context, void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    const auto lock = Lock::inEvent(b);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        b.socketWatch_.stop();
        b.connected(lock);
        pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr);
        b.listSinks(lock);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        b.lost(lock);
        break;
    default:
        break;
    }
}

void PulseBackend::onSubscription(pa_context*, pa_subscription_event_type_t type, std::uint32_t,
                                  void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    const auto lock = Lock::inEvent(b);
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

// Once listed, the session makes the stream of an open output that has none, now that its sink
// may be back.
void PulseBackend::listSinks(const Lock& lock) {
    listing_ = true;
    relist_ = false;
    pendingSinks_.clear();
    const auto each = [](pa_context*, const pa_sink_info* info, int last, void* self) {
        auto& b = *static_cast<PulseBackend*>(self);
        const auto lock = Lock::inEvent(b);
        b.heard(lock);
        if (!last) {
            b.pendingSinks_.push_back({info->name, info->description ? info->description : ""});
            return;
        }
        b.listing_ = false;
        // A failed listing keeps the sinks known before.
        b.listed(lock, last > 0 ? std::move(b.pendingSinks_) : b.knownDevices(lock));
        if (b.relist_) {
            b.listSinks(lock);
        }
    };
    if (pa_operation* op = pa_context_get_sink_info_list(context_, each, this)) {
        asked(lock);
        pa_operation_unref(op);
    } else {
        listing_ = false;
    }
}

// The stream's state comes to onStreamState.
bool PulseBackend::makeStream(const Lock& lock, const Request& request) {
    renderer_ = request.renderer;
    rate_ = request.rate;
    buffer_.resize(2 * framesIn(kQueueMs, rate_));
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate_, 2};
    stream_ = pa_stream_new(context_, "Sound effects", &spec, nullptr);
    if (!stream_) {
        return false;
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
    const auto flags = request.device ? PA_STREAM_DONT_MOVE : PA_STREAM_NOFLAGS;
    // The new stream's indices count from 0 where the mix stands now.
    streamBase_ = static_cast<std::int64_t>(renderer_->position());
    readFrame_ = timedReadFrame_ = timedPlayFrame_ = streamBase_;
    playKnown_ = streamPlayed_ = false;
    readTime_ = timedReadTime_ = sinkAheadSince_ = Clock::now();
    sinkAhead_ = sinkAheadBefore_ = std::chrono::microseconds(0);
    timingAsked_ = false;
    restQuestion_ = restIndexKnown_ = waking_ = false;
    pa_stream_set_state_callback(stream_, &PulseBackend::onStreamState, this);
    pa_stream_set_write_callback(stream_, &PulseBackend::onWrite, this);
    if (pa_stream_connect_playback(stream_, request.device ? request.device->c_str() : nullptr,
                                   &attr, flags, nullptr, nullptr) < 0) {
        dropStream(lock);
        return false;
    }
    return true;
}

void PulseBackend::onStreamState(pa_stream* stream, void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    const auto lock = Lock::inEvent(b);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        // The server's answer (CREATING, for one, comes from the client library itself).
        if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream)) {
            b.queueFrames_ = std::min<std::size_t>(granted->tlength / kFrameBytes, b.queueFrames_);
        }
        b.streamReady(lock);
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        // Silent until the sink is listed again, when the session makes a new stream.
        b.streamLost(lock);
        break;
    default:
        break;
    }
}

// The server asks for `bytes` when its queue is that much short of the target: so the frame it
// reads next is the target's length behind the end of the queue once they are written.
void PulseBackend::onWrite(pa_stream*, std::size_t bytes, void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    const auto lock = Lock::inEvent(b);
    b.heard(lock);
    if (!b.priorityAsked_) {
        b.priorityAsked_ = true;
        AskRealtimePriority();
    }
    const std::size_t frames = bytes / kFrameBytes;
    // A resting stream stands where the server last said.
    if (!b.resting(lock)) {
        b.readFrame_ = static_cast<std::int64_t>(b.renderer_->position() + frames) -
                       static_cast<std::int64_t>(b.queueFrames_);
        b.readTime_ = Clock::now();
    }
    b.renderQueue(lock, frames);
    b.restIfSilent(lock);
    if (!b.resting(lock)) {
        b.askTiming(lock);
    }
}

// Renders `frames` and appends them to the queue, after whatever the write index points at.
void PulseBackend::renderQueue(const Lock&, std::size_t frames) {
    while (frames > 0) {
        const std::size_t n = std::min(frames, buffer_.size() / 2);
        renderer_->render(buffer_.data(), n);
        pa_stream_write(stream_, buffer_.data(), n * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        frames -= n;
    }
}

// Once the queue holds nothing but silence and has for kRestAfter, corks the stream. Nothing
// playing is cut: the sink has only silence left to play. The sound's position stands still while
// the stream rests, as nothing is heard of it.
void PulseBackend::restIfSilent(const Lock& lock) {
    if (rewritePending_ || !restDue(lock)) {
        return;
    }
    pa_operation* op = pa_stream_cork(stream_, 1, nullptr, nullptr);
    if (!op) {
        return;
    }
    pa_operation_unref(op);
    rested(lock);
    restQuestion_ = restIndexKnown_ = waking_ = false;
    askRestIndex(lock);
    startTimer(lock, timing_, kRestSettle);
}

// Uncorks a resting stream once a change has been written from `start`. Until the server says
// the sink plays it (asked every kUnplayedPoll, as for a new stream), the stream is reckoned as
// read from `start` since now: the sink cannot have read further than that and what it takes
// ahead (which a change allows for), so a change written meanwhile never lands where it has read,
// though it may land a little later than it had to.
void PulseBackend::wake(const Lock& lock, std::int64_t start) {
    if (pa_operation* op = pa_stream_cork(stream_, 0, nullptr, nullptr)) {
        pa_operation_unref(op);
    }
    woke(lock);
    restQuestion_ = restIndexKnown_ = false;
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
void PulseBackend::askTiming(const Lock& lock) {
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
    const auto lock = Lock::inEvent(b);
    b.heard(lock);
    b.timingAsked_ = false;
    b.notifyWaiters(lock);
    if (stream != b.stream_) {
        return;
    }
    const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
    if (b.resting(lock)) {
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
        b.answeredAfter(lock, std::chrono::microseconds(
                                  pa_timeval_diff(&timing->timestamp, &b.timingAskedAt_)));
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
    const auto lock = Lock::inEvent(b);
    api->time_restart(event, nullptr);
    if (b.resting(lock)) {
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
void PulseBackend::askRestIndex(const Lock& lock) {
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
std::int64_t PulseBackend::readFrameNow(const Lock&) const {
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
std::int64_t PulseBackend::playFrameNow(const Lock& lock) const {
    if (!playKnown_) {
        return readFrameNow(lock);
    }
    const auto since =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - timedReadTime_);
    return timedPlayFrame_ + framesIn(since, rate_);
}

std::chrono::microseconds PulseBackend::overwriteMargin(const Lock& lock) const {
    return std::clamp<std::chrono::microseconds>(longestDelay(lock), kLeastMargin, kLargestMargin);
}

// How far past the server's read index the sink may already have taken sound in.
std::int64_t PulseBackend::sinkAheadFrames(const Lock&) const {
    return framesIn(std::max(sinkAhead_, sinkAheadBefore_), rate_);
}

// Takes the mix back to the first frame a change can start at (see kLead) and writes it again
// from there to the end of the queue. The server's write index counts the frames written since
// the stream began, as the mix's position does from streamBase_, so each frame is written at its
// own index. An absolute seek is not counted as written by the server: it asks for the
// overwritten bytes again, which is what the client library has counted, and the queue keeps its
// length. (A relative seek back would be counted, and the queue would fall short by the
// overwritten length and run dry.) Gives the frame the new sound starts at.
std::int64_t PulseBackend::overwriteQueue(const Lock& lock) {
    const std::uint64_t end = renderer_ ? renderer_->position() : 0;
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        return static_cast<std::int64_t>(end);
    }
    // A resting stream is read from nowhere until it is uncorked, so the change starts where it
    // stands, once the server has said where that is.
    const std::int64_t from = resting(lock) && restIndexKnown_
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
    // Each piece at its own index, so that the server counts none of them as new. libpulse only
    // queues a write on the connection; every piece leaves when the main loop next turns, after
    // this returns. Rendering and writing the whole queue takes about 0.15 ms (now and then 2 ms
    // on a busy machine), so sending the head of a change ahead of the rest would not be heard,
    // and a rest that came late would let the old sound play on after the head.
    for (std::uint64_t at = start; at < end;) {
        const std::size_t piece = std::min<std::size_t>(buffer_.size() / 2, end - at);
        renderer_->render(buffer_.data(), piece);
        const auto index = static_cast<std::int64_t>(at) - streamBase_;
        pa_stream_write(stream_, buffer_.data(), piece * kFrameBytes, nullptr,
                        index * static_cast<std::int64_t>(kFrameBytes), PA_SEEK_ABSOLUTE);
        at += piece;
    }
    if (resting(lock)) {
        wake(lock, static_cast<std::int64_t>(start));
    }
    return static_cast<std::int64_t>(start);
}

// A notice of a change: the rewrite waits a moment for the notices that follow it.
void PulseBackend::onWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    const auto lock = Lock::inEvent(b);
    std::uint64_t count = 0;
    if (read(fd, &count, sizeof count) == sizeof count) {
        b.scheduleRewrite(lock);
    }
}

void PulseBackend::scheduleRewrite(const Lock& lock) {
    if (rewritePending_ || !stream_) {
        return;
    }
    rewritePending_ = true;
    startTimer(lock, rewrite_, kGatherNotices);
}

void PulseBackend::onRewriteTimer(pa_mainloop_api* api, pa_time_event* event, const timeval*,
                                  void* self) {
    auto& b = *static_cast<PulseBackend*>(self);
    const auto lock = Lock::inEvent(b);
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

// The fade-out of everything is written from the next frame the sink can take. Whether the
// server has read past it is asked of the server, not estimated: a busy server reads late.
bool PulseBackend::fadeOut(Lock& lock) {
    // A resting stream that no change has reached since is silent: there is no fade to play.
    if (resting(lock) && !changePending(lock)) {
        return false;
    }
    fadeEnd_ = overwriteQueue(lock) + static_cast<std::int64_t>(framesIn(kFadeOut, rate_));
    return true;
}

std::optional<Clock::duration> PulseBackend::fadeTaken(Lock& lock, Clock::time_point until) {
    if (const auto sinkDelay = fadeReadAt(lock, fadeEnd_, until)) {
        return *sinkDelay + kSinkAllowance;
    }
    return std::nullopt;
}

// Whether a change was noticed that has not been written yet.
bool PulseBackend::changePending(const Lock&) {
    std::uint64_t count = 0;
    return rewritePending_ || read(wakeFd_, &count, sizeof count) == sizeof count;
}

// Once the server has read up to `frame`, how long its sink takes to play what it has read;
// nothing before, nor when the server gives no answer by `until`.
std::optional<std::chrono::microseconds> PulseBackend::fadeReadAt(Lock& lock, std::int64_t frame,
                                                                  Clock::time_point until) {
    bool answered = false;
    struct Question {
        PulseBackend* backend;
        bool* answered;
    } question{this, &answered};
    const auto done = [](pa_stream*, int, void* q) {
        auto* question = static_cast<Question*>(q);
        *question->answered = true;
        question->backend->heard(Lock::inEvent(*question->backend));
        question->backend->notifyWaiters(Lock::inEvent(*question->backend));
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

void PulseBackend::dropStream(const Lock&) {
    if (rewritePending_) {
        pa_threaded_mainloop_get_api(loop_)->time_restart(rewrite_, nullptr);
        rewritePending_ = false;
    }
    pa_threaded_mainloop_get_api(loop_)->time_restart(timing_, nullptr);
    restQuestion_ = restIndexKnown_ = waking_ = false;
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    timingAsked_ = false;
    renderer_ = nullptr;
}

} // namespace audiolib
