#include "audiolib/pipewire_backend.h"

#include "audiolib/pipewire_stream.h"
#include "audiolib/realtime_priority.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace audiolib {
namespace {

constexpr std::size_t kFrameBytes = 2 * sizeof(float);
// While the server is away, a new connection is tried this often, and at once when its socket
// appears; a socket that has just appeared may refuse for a moment, until the server listens on it,
// so it is tried again soon for a while.
constexpr std::chrono::milliseconds kRetryInterval{250};
constexpr std::chrono::milliseconds kNewSocketRetry{5};
constexpr std::chrono::milliseconds kNewSocketWindow{200};
// A connection whose server has not answered by then is made again: the server may have gone
// away between the connect and its answer without the socket telling.
constexpr std::chrono::milliseconds kConnectWait{2000};
// After the session manager refused or dropped the stream (its sink not yet known to it), the
// stream is made again after this long, doubling up to the longest: a press meanwhile waits for
// it, so the longest is short (a session manager starting up with the server takes several
// tries).
constexpr std::chrono::milliseconds kFirstRemakeDelay{100};
constexpr std::chrono::milliseconds kLongestRemakeDelay{400};
// A sink that appears is given this long to be taken in by the session manager before the stream
// asks for it.
constexpr std::chrono::milliseconds kNewSinkDelay{100};
// A close looks this often whether the fade-out has been played.
constexpr std::chrono::milliseconds kPollInterval{1};

// Holds the thread loop's lock for a scope.
class LoopLock {
public:
    explicit LoopLock(pw_thread_loop* loop)
        : loop_(loop) {
        pw_thread_loop_lock(loop_);
    }
    ~LoopLock() { pw_thread_loop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pw_thread_loop* loop_;
};

const char* lookup(const spa_dict* props, const char* key) {
    return props ? spa_dict_lookup(props, key) : nullptr;
}

bool isSilent(const float* samples, std::size_t count) {
    return std::all_of(samples, samples + count, [](float s) { return s == 0.0f; });
}

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The folder where the server makes its socket and the socket's name there, found as libpipewire
// finds them; none when the environment names no folder.
struct SocketPlace {
    std::string folder;
    std::string name;
};
std::optional<SocketPlace> serverSocket() {
    const std::string remote =
        environment("PIPEWIRE_REMOTE") ? environment("PIPEWIRE_REMOTE") : "pipewire-0";
    if (remote.front() == '/') {
        const auto slash = remote.rfind('/');
        return SocketPlace{slash == 0 ? "/" : remote.substr(0, slash), remote.substr(slash + 1)};
    }
    const char* folder = environment("PIPEWIRE_RUNTIME_DIR");
    if (!folder) {
        folder = environment("XDG_RUNTIME_DIR");
    }
    if (!folder) {
        return std::nullopt;
    }
    return SocketPlace{folder, remote};
}

} // namespace

PipeWireBackend::PipeWireBackend() {
    pw_init(nullptr, nullptr);
    loop_ = pw_thread_loop_new("audio output", nullptr);
    pw_loop* loop = pw_thread_loop_get_loop(loop_);
    // The real-time variant of the client's settings: the data thread that renders the mix asks
    // for real-time scheduling where the system grants it.
    context_ =
        pw_context_new(loop, pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    retry_ = pw_loop_add_timer(loop, &PipeWireBackend::onRetry, this);
    idleEvent_ = pw_loop_add_event(loop, &PipeWireBackend::onIdleEvent, this);
    priorityEvent_ = pw_loop_add_event(
        loop, [](void*, std::uint64_t) { AskRealtimePriority(); }, nullptr);
    watchSocket();
    LoopLock lock(loop_);
    pw_thread_loop_start(loop_);
    // The loop's thread takes a resting stream back into the graph and answers the server's
    // commands to it: at ordinary priority a busy machine keeps it waiting for tens of
    // milliseconds, which a press after a rest would be heard late by.
    pw_loop_signal_event(loop, priorityEvent_);
    if (context_) {
        connect();
    }
}

PipeWireBackend::~PipeWireBackend() {
    {
        LoopLock lock(loop_);
        open_ = false;
        destroyStream();
        disconnect();
    }
    pw_thread_loop_stop(loop_);
    pw_loop* loop = pw_thread_loop_get_loop(loop_);
    pw_loop_destroy_source(loop, retry_);
    pw_loop_destroy_source(loop, idleEvent_);
    pw_loop_destroy_source(loop, priorityEvent_);
    if (socketWatch_) {
        pw_loop_destroy_source(loop, socketWatch_);
    }
    if (context_) {
        pw_context_destroy(context_);
    }
    pw_thread_loop_destroy(loop_);
}

// Under the lock. The sinks arrive through the registry, and the answer to the sync that follows
// says they all have.
void PipeWireBackend::connect() {
    static const pw_core_events coreEvents = [] {
        pw_core_events events{};
        events.version = PW_VERSION_CORE_EVENTS;
        events.done = &PipeWireBackend::onCoreDone;
        events.error = &PipeWireBackend::onCoreError;
        return events;
    }();
    static const pw_registry_events registryEvents = [] {
        pw_registry_events events{};
        events.version = PW_VERSION_REGISTRY_EVENTS;
        events.global = &PipeWireBackend::onGlobal;
        events.global_remove = &PipeWireBackend::onGlobalRemove;
        return events;
    }();
    sinks_.clear();
    core_ = pw_context_connect(context_, nullptr, 0);
    if (!core_) {
        link_ = Link::Down;
        const bool newSocket =
            std::chrono::steady_clock::now() - socketAppeared_ < kNewSocketWindow;
        scheduleRetry(newSocket ? kNewSocketRetry : kRetryInterval);
        pw_thread_loop_signal(loop_, false);
        return;
    }
    link_ = Link::Connecting;
    connectDeadline_ = std::chrono::steady_clock::now() + kConnectWait;
    pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
    syncSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
    scheduleRetry(kConnectWait);
}

// Under the lock: lets go of the connection and of the stream on it. An open output has lost its
// server until the next connection answers.
void PipeWireBackend::disconnect() {
    destroyStream();
    outage_ = outage_ || open_;
    if (registry_) {
        spa_hook_remove(&registryListener_);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        registry_ = nullptr;
    }
    if (core_) {
        spa_hook_remove(&coreListener_);
        pw_core_disconnect(core_);
        core_ = nullptr;
    }
    link_ = Link::Down;
    sinks_.clear();
}

// Has the loop's thread told when the server's socket appears, so that a server that comes back
// is connected to at once rather than at the next retry: a press made once it answers is heard.
// Where the folder cannot be watched, the retries alone find the server.
void PipeWireBackend::watchSocket() {
    const auto place = serverSocket();
    if (!place) {
        return;
    }
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        return;
    }
    if (inotify_add_watch(fd, place->folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        ::close(fd);
        return;
    }
    socketName_ = place->name;
    socketWatch_ = pw_loop_add_io(pw_thread_loop_get_loop(loop_), fd, SPA_IO_IN, true,
                                  &PipeWireBackend::onSocketEvent, this);
}

void PipeWireBackend::onSocketEvent(void* self, int fd, std::uint32_t) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    alignas(inotify_event) char events[4096];
    bool appeared = false;
    for (ssize_t got; (got = ::read(fd, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            appeared = appeared || (event->len > 0 && b.socketName_ == event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (appeared && b.link_ == Link::Down) {
        b.socketAppeared_ = std::chrono::steady_clock::now();
        b.scheduleRetry(std::chrono::milliseconds(0));
    }
}

// Under the lock: the retry timer goes off after `after`, or earlier where it is set to already.
void PipeWireBackend::scheduleRetry(std::chrono::milliseconds after) {
    const auto at = std::chrono::steady_clock::now() + after;
    if (retryArmed_ && retryAt_ <= at) {
        return;
    }
    retryArmed_ = true;
    retryAt_ = at;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::max(after, std::chrono::milliseconds(1)))
                        .count();
    timespec value{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    pw_loop_update_timer(pw_thread_loop_get_loop(loop_), retry_, &value, nullptr, false);
}

void PipeWireBackend::onRetry(void* self, std::uint64_t) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    b.retryArmed_ = false;
    b.reconcile();
}

// On the loop thread: brings the connection and the stream to what is asked of them. A connection
// that broke or never answered is made again; a stale stream is let go of; an open output with
// no stream gets one as soon as the server is there and lists its sink.
void PipeWireBackend::reconcile() {
    if (!context_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (link_ == Link::Down || (link_ == Link::Connecting && now >= connectDeadline_)) {
        disconnect();
        connect();
        return;
    }
    if (link_ == Link::Connecting) {
        scheduleRetry(
            std::chrono::duration_cast<std::chrono::milliseconds>(connectDeadline_ - now) +
            std::chrono::milliseconds(1));
        return;
    }
    if (stale_) {
        destroyStream();
    }
    if (open_ && !stream_ && reachable()) {
        endOutage();
        if (!makeStream()) {
            scheduleRemake();
        }
    }
}

// Under the lock: the server answers and lists the sink asked for (any sink will do for the
// default).
bool PipeWireBackend::reachable() const {
    return link_ == Link::Ready && (device_.empty() || listed(device_));
}

// Under the lock, with no stream (so no render call runs): the output is back after its server or
// its sink was away. What was playing when it went, and what was pressed meanwhile, ends here
// rather than being heard late; what is pressed from now on is heard from its start.
void PipeWireBackend::endOutage() {
    if (outage_ && !stream_ && renderer_) {
        renderer_->cutOff();
    }
    outage_ = false;
}

// Under the lock: the stream is made again after the remake delay, which doubles for the next
// try, up to the longest.
void PipeWireBackend::scheduleRemake() {
    scheduleRetry(remakeDelay_);
    remakeDelay_ = std::min(remakeDelay_ * 2, kLongestRemakeDelay);
}

void PipeWireBackend::onCoreDone(void* self, std::uint32_t id, int seq) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    if (id == PW_ID_CORE && seq == b.syncSeq_ && b.link_ == Link::Connecting) {
        b.link_ = Link::Ready;
        b.reconcile();
        pw_thread_loop_signal(b.loop_, false);
    }
}

// An error on the core is the connection's: the socket broke (the server went away) or the
// server gave up on this client. It is let go of on the next turn of the loop, not in the middle
// of the connection's own event, and made again from there. Errors on the stream's node come to
// the stream as its state.
void PipeWireBackend::onCoreError(void* self, std::uint32_t id, int, int, const char*) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    if (id != PW_ID_CORE) {
        return;
    }
    b.link_ = Link::Down;
    b.scheduleRetry(std::chrono::milliseconds(1));
    pw_thread_loop_signal(b.loop_, false);
}

void PipeWireBackend::onGlobal(void* self, std::uint32_t id, std::uint32_t, const char* type,
                               std::uint32_t, const spa_dict* props) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) {
        return;
    }
    const char* mediaClass = lookup(props, PW_KEY_MEDIA_CLASS);
    const char* name = lookup(props, PW_KEY_NODE_NAME);
    if (!mediaClass || std::strcmp(mediaClass, "Audio/Sink") != 0 || !name) {
        return;
    }
    const char* description = lookup(props, PW_KEY_NODE_DESCRIPTION);
    if (!description) {
        description = lookup(props, PW_KEY_NODE_NICK);
    }
    b.sinks_.push_back({id, {name, description ? description : name}});
    if (b.link_ == Link::Ready && b.open_ && !b.stream_) {
        // The chosen sink is back from now on, though the stream asks for it only in a while.
        if (b.device_ == name) {
            b.endOutage();
        }
        b.scheduleRetry(kNewSinkDelay);
    }
}

// A chosen sink that goes away takes the stream with it: it is never moved to another card.
void PipeWireBackend::onGlobalRemove(void* self, std::uint32_t id) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    const auto sink =
        std::find_if(b.sinks_.begin(), b.sinks_.end(), [id](const Sink& s) { return s.id == id; });
    if (sink == b.sinks_.end()) {
        return;
    }
    if (b.open_ && !b.device_.empty() && sink->device.id == b.device_) {
        b.outage_ = true;
        if (b.stream_) {
            b.stale_ = true;
            b.scheduleRetry(std::chrono::milliseconds(1));
        }
    }
    b.sinks_.erase(sink);
}

bool PipeWireBackend::listed(const std::string& device) const {
    return std::any_of(sinks_.begin(), sinks_.end(),
                       [&](const Sink& s) { return s.device.id == device; });
}

// Under the lock: waits once for the loop thread's signal, at most until `deadline`; false when
// the deadline has passed already.
bool PipeWireBackend::waitOnce(const std::chrono::steady_clock::time_point& deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return false;
    }
    timespec until{};
    pw_thread_loop_get_time(loop_, &until,
                            std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
    pw_thread_loop_timed_wait_full(loop_, &until);
    return true;
}

// Under the lock: waits while the first answer since a connect is due, at most until `deadline`.
bool PipeWireBackend::waitUntil(const std::chrono::steady_clock::time_point& deadline) {
    while (link_ == Link::Connecting && waitOnce(deadline)) {
    }
    return link_ == Link::Ready;
}

bool PipeWireBackend::available() {
    LoopLock lock(loop_);
    return waitUntil(std::chrono::steady_clock::now() + kAnswerWait) && !sinks_.empty();
}

std::vector<OutputDevice> PipeWireBackend::devices() {
    LoopLock lock(loop_);
    std::vector<OutputDevice> found;
    if (waitUntil(std::chrono::steady_clock::now() + kAnswerWait)) {
        for (const Sink& sink : sinks_) {
            found.push_back(sink.device);
        }
    }
    return found;
}

// Fails only when already open. A server that is away or slow to answer, or a chosen sink that is
// not there, gets the stream once it is: until then the output is silent, and what is pressed
// meanwhile is not heard later.
bool PipeWireBackend::open(const std::string* device, unsigned rate, AudioRenderer& renderer) {
    LoopLock lock(loop_);
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    if (open_) {
        return false;
    }
    waitUntil(deadline);
    open_ = true;
    device_ = device ? *device : std::string();
    renderer_ = &renderer;
    rate_ = rate;
    remakeDelay_ = kFirstRemakeDelay;
    if (!reachable()) {
        outage_ = true;
        return true;
    }
    outage_ = false;
    if (!makeStream()) {
        scheduleRetry(remakeDelay_);
        return true;
    }
    // The server makes the stream's node in one round trip. A server too busy to answer in time
    // still gets the stream: it plays once the server gets to it.
    while (streamState_ == PW_STREAM_STATE_CONNECTING && waitOnce(deadline)) {
    }
    return true;
}

// Under the lock, with the connection ready and no stream: makes the stream of what open() asked
// for and connects it.
bool PipeWireBackend::makeStream() {
    static const pw_stream_events streamEvents = [] {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = &PipeWireBackend::onStreamState;
        events.process = &PipeWireBackend::onProcess;
        return events;
    }();
    pw_properties* props =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                          PW_KEY_MEDIA_ROLE, "Game", PW_KEY_APP_NAME, "Sound board", nullptr);
    pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%u/48000", kQuantumFrames);
    // Not run by a stand-in driver before the session manager has linked it to its sink: the
    // mix would be pulled and lost, and a press made meanwhile heard without its head.
    pw_properties_set(props, PW_KEY_NODE_WANT_DRIVER, "false");
    if (!device_.empty()) {
        // A chosen sink that goes away ends the stream rather than moving it to another card:
        // the effects must never reach a card the user did not pick.
        pw_properties_set(props, PW_KEY_TARGET_OBJECT, device_.c_str());
        pw_properties_set(props, PW_KEY_NODE_DONT_RECONNECT, "true");
    }
    stream_ = pw_stream_new(core_, "Sound effects", props);
    if (!stream_) {
        return false;
    }
    stale_ = resting_ = false;
    restingShared_ = false;
    restAt_ = 0;
    silentFrames_ = 0;
    askedRest_ = false;
    streamState_ = PW_STREAM_STATE_CONNECTING;
    pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);

    if (connectStereoStream(stream_, PW_DIRECTION_OUTPUT, SPA_AUDIO_FORMAT_F32, rate_) < 0) {
        destroyStream();
        return false;
    }
    return true;
}

void PipeWireBackend::onStreamState(void* self, pw_stream_state, pw_stream_state state,
                                    const char*) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    b.streamState_ = state;
    if (state == PW_STREAM_STATE_STREAMING) {
        b.remakeDelay_ = kFirstRemakeDelay;
    }
    // The session manager found no sink for it (a returning sink it has not taken in yet) or
    // destroyed its node: it is made again, after a while, from the loop's next turn.
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
        b.stale_ = true;
        b.scheduleRemake();
    }
    pw_thread_loop_signal(b.loop_, false);
}

// On the data thread, once per graph cycle: renders what the cycle asks for into the stream's
// buffer. A silence long enough asks the loop thread to let the stream rest.
void PipeWireBackend::onProcess(void* self) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    pw_buffer* buffer = pw_stream_dequeue_buffer(b.stream_);
    if (!buffer) {
        return;
    }
    spa_data& data = buffer->buffer->datas[0];
    if (!data.data || !data.chunk) {
        pw_stream_queue_buffer(b.stream_, buffer);
        return;
    }
    std::size_t frames = data.maxsize / kFrameBytes;
    if (buffer->requested > 0) {
        frames = std::min<std::size_t>(frames, buffer->requested);
    }
    auto* out = static_cast<float*>(data.data);
    const std::uint64_t changes = b.changes_.load();
    b.renderer_->render(out, frames);
    const bool silent = isSilent(out, 2 * frames);
    data.chunk->offset = 0;
    data.chunk->stride = kFrameBytes;
    data.chunk->size = static_cast<std::uint32_t>(frames * kFrameBytes);
    pw_stream_queue_buffer(b.stream_, buffer);

    const std::uint64_t cycle = b.cycles_.fetch_add(1) + 1;
    if (b.askedRest_ && b.restAt_.load() == 0) {
        // The rest was refused or is over: count the silence afresh.
        b.askedRest_ = false;
        b.silentFrames_ = 0;
    }
    if (!silent) {
        b.silentFrames_ = 0;
        b.lastSound_.store(cycle);
        return;
    }
    b.silentFrames_ += frames;
    const auto restFrames = static_cast<std::uint64_t>(b.rate_) * kRestAfter.count();
    if (b.silentFrames_ >= restFrames && b.restAt_.load() == 0) {
        b.restAt_.store(changes + 1);
        b.askedRest_ = true;
        pw_loop_signal_event(pw_thread_loop_get_loop(b.loop_), b.idleEvent_);
    }
}

// On the loop thread: a silent stream leaves the graph unless the sound changed since the silence
// was rendered; a resting one comes back once the sound changes.
void PipeWireBackend::onIdleEvent(void* self, std::uint64_t) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    if (!b.stream_) {
        return;
    }
    const std::uint64_t restAt = b.restAt_.load();
    if (!b.resting_) {
        if (restAt == 0 || b.changes_.load() != restAt - 1) {
            b.restAt_.store(0);
            return;
        }
        b.setActive(false);
        b.resting_ = true;
        b.restingShared_.store(true);
    }
    // A change made while the rest was being set up is caught here; one made after it signals
    // again, since it sees the stream resting.
    if (b.changes_.load() != restAt - 1) {
        b.restingShared_.store(false);
        b.resting_ = false;
        b.restAt_.store(0);
        b.setActive(true);
    }
}

// Under the lock.
void PipeWireBackend::setActive(bool active) {
    if (stream_) {
        pw_stream_set_active(stream_, active);
    }
}

void PipeWireBackend::changed() {
    changes_.fetch_add(1);
    if (restingShared_.load()) {
        pw_loop_signal_event(pw_thread_loop_get_loop(loop_), idleEvent_);
    }
}

// The fade-out of everything is rendered by the next cycles: the stream closes once a cycle has
// rendered silence after it and the graph has taken that cycle's buffer, for at most `limit`.
void PipeWireBackend::close(std::chrono::milliseconds limit) {
    std::uint64_t start = 0;
    bool fade = false;
    {
        LoopLock lock(loop_);
        if (!open_) {
            return;
        }
        start = cycles_.load();
        fade = stream_ && !resting_ && !stale_ && streamState_ == PW_STREAM_STATE_STREAMING;
    }
    const auto until = std::chrono::steady_clock::now() + limit;
    while (fade && std::chrono::steady_clock::now() < until) {
        const std::uint64_t cycle = cycles_.load();
        if (cycle >= start + 1 && cycle >= lastSound_.load() + 2) {
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    LoopLock lock(loop_);
    destroyStream();
    open_ = false;
    outage_ = false;
    device_.clear();
    renderer_ = nullptr;
}

// Under the lock. No process call is running or will start once the stream is destroyed.
void PipeWireBackend::destroyStream() {
    stale_ = false;
    if (!stream_) {
        return;
    }
    spa_hook_remove(&streamListener_);
    pw_stream_destroy(stream_);
    stream_ = nullptr;
    streamState_ = PW_STREAM_STATE_UNCONNECTED;
    resting_ = false;
    restingShared_ = false;
    restAt_ = 0;
}

bool PipeWireBackend::running() {
    LoopLock lock(loop_);
    return stream_ && !stale_ && link_ == Link::Ready &&
           (streamState_ == PW_STREAM_STATE_PAUSED || streamState_ == PW_STREAM_STATE_STREAMING);
}

} // namespace audiolib
