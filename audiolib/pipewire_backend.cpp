#include "audiolib/pipewire_backend.h"

#include "audiolib/pipewire_stream.h"
#include "audiolib/realtime_priority.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace audiolib {
namespace {

constexpr std::size_t kFrameBytes = 2 * sizeof(float);
// After the session manager refused or dropped the stream (its sink not yet known to it), the
// stream is made again after this long, doubling up to the longest: a press meanwhile waits for
// it, so the longest is short (a session manager starting up with the server takes several
// tries).
constexpr std::chrono::milliseconds kFirstRemakeDelay{100};
constexpr std::chrono::milliseconds kLongestRemakeDelay{400};
// A sink that appears is given this long to be taken in by the session manager before the stream
// asks for it.
constexpr std::chrono::milliseconds kNewSinkDelay{100};

const char* lookup(const spa_dict* props, const char* key) {
    return props ? spa_dict_lookup(props, key) : nullptr;
}

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Where libpipewire finds the server's socket: PIPEWIRE_REMOTE, by its path or by its name in the
// runtime folder (pipewire-0 where it names none). Nothing where the environment names no folder:
// the retries alone find the server then.
std::filesystem::path serverSocket() {
    const std::filesystem::path remote =
        environment("PIPEWIRE_REMOTE") ? environment("PIPEWIRE_REMOTE") : "pipewire-0";
    if (remote.is_absolute()) {
        return remote;
    }
    const char* folder = environment("PIPEWIRE_RUNTIME_DIR");
    if (!folder) {
        folder = environment("XDG_RUNTIME_DIR");
    }
    return folder ? std::filesystem::path(folder) / remote : std::filesystem::path();
}

timespec after(OutputSession::Clock::duration wait) {
    const auto ns = std::max<std::int64_t>(
        1, std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count());
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// Sets a loop timer to go off once, `at`, or never.
void setLoopTimer(pw_thread_loop* loop, spa_source* timer, OutputSession::Clock::time_point at) {
    timespec value{};
    if (at != OutputSession::Clock::time_point::max()) {
        value = after(at - OutputSession::Clock::now());
    }
    pw_loop_update_timer(pw_thread_loop_get_loop(loop), timer, &value, nullptr, false);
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
    sessionTimer_ = pw_loop_add_timer(loop, &PipeWireBackend::onSessionTimer, this);
    remakeTimer_ = pw_loop_add_timer(loop, &PipeWireBackend::onRemakeTimer, this);
    brokenEvent_ = pw_loop_add_event(loop, &PipeWireBackend::onBroken, this);
    idleEvent_ = pw_loop_add_event(loop, &PipeWireBackend::onIdleEvent, this);
    priorityEvent_ = pw_loop_add_event(
        loop, [](void*, std::uint64_t) { AskRealtimePriority(); }, nullptr);
    if (socketWatch_.fd() >= 0) {
        socketChange_ = pw_loop_add_io(loop, socketWatch_.fd(), SPA_IO_IN, false,
                                       &PipeWireBackend::onSocketChange, this);
    }
    Lock lock(*this);
    pw_thread_loop_start(loop_);
    // The loop's thread takes a resting stream back into the graph and answers the server's
    // commands to it: at ordinary priority a busy machine keeps it waiting for tens of
    // milliseconds, which a press after a rest would be heard late by.
    pw_loop_signal_event(loop, priorityEvent_);
    if (context_) {
        start(lock);
    }
}

PipeWireBackend::~PipeWireBackend() {
    {
        Lock lock(*this);
        finish(lock);
    }
    pw_thread_loop_stop(loop_);
    pw_loop* loop = pw_thread_loop_get_loop(loop_);
    for (spa_source* source :
         {sessionTimer_, remakeTimer_, brokenEvent_, idleEvent_, priorityEvent_, socketChange_}) {
        if (source) {
            pw_loop_destroy_source(loop, source);
        }
    }
    if (context_) {
        pw_context_destroy(context_);
    }
    pw_thread_loop_destroy(loop_);
}

void PipeWireBackend::setTimer(const Lock&, Clock::time_point at) {
    setLoopTimer(loop_, sessionTimer_, at);
}

void PipeWireBackend::onSessionTimer(void* self, std::uint64_t) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    b.timerFired(Lock::inEvent(b));
}

void PipeWireBackend::onSocketChange(void* self, int, std::uint32_t) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    const auto lock = Lock::inEvent(b);
    if (b.socketWatch_.appeared()) {
        b.serverMayBeBack(lock);
    }
}

// The sinks arrive through the registry, and the answer to the sync that follows says they all
// have. Until then the server's socket is watched: a server that is not there yet, or goes, is
// connected to again as soon as it makes its socket.
bool PipeWireBackend::connect(const Lock&) {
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
    socketWatch_.watch(serverSocket());
    core_ = pw_context_connect(context_, nullptr, 0);
    if (!core_) {
        return false;
    }
    pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
    syncSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
    return true;
}

void PipeWireBackend::disconnect(const Lock&) {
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
    answered_ = connectionBroke_ = false;
    sinks_.clear();
}

bool PipeWireBackend::available() {
    Lock lock(*this);
    waitForAnswer(lock, kFirstAnswerWait);
    return link(lock) == Link::Ready && !knownDevices(lock).empty();
}

void PipeWireBackend::onCoreDone(void* self, std::uint32_t id, int seq) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    if (id != PW_ID_CORE || seq != b.syncSeq_ || b.answered_) {
        return;
    }
    const auto lock = Lock::inEvent(b);
    b.answered_ = true;
    b.socketWatch_.stop();
    b.connected(lock);
    b.listSinks(lock);
}

// An error on the core is the connection's: the socket broke (the server went away) or the
// server gave up on this client. It is let go of on the loop's next turn, not in the middle of
// the connection's own event. Errors on the stream's node come to the stream as its state.
void PipeWireBackend::onCoreError(void* self, std::uint32_t id, int, int, const char*) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    if (id != PW_ID_CORE) {
        return;
    }
    b.connectionBroke_ = true;
    pw_loop_signal_event(pw_thread_loop_get_loop(b.loop_), b.brokenEvent_);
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
    const auto lock = Lock::inEvent(b);
    b.heard(lock);
    b.sinks_.push_back({id,
                        {name, description ? description : name},
                        b.answered_ ? Clock::now() : Clock::time_point()});
    if (b.answered_) {
        b.listSinks(lock);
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
    const auto lock = Lock::inEvent(b);
    b.heard(lock);
    const bool chosen = b.wanted_ && !b.device_.empty() && sink->device.id == b.device_;
    b.sinks_.erase(sink);
    if (b.answered_) {
        b.listSinks(lock);
    }
    if (chosen) {
        b.streamBroke_ = true;
        pw_loop_signal_event(pw_thread_loop_get_loop(b.loop_), b.brokenEvent_);
    }
}

void PipeWireBackend::listSinks(const Lock& lock) {
    std::vector<OutputDevice> devices;
    for (const Sink& sink : sinks_) {
        devices.push_back(sink.device);
    }
    listed(lock, std::move(devices));
}

const PipeWireBackend::Sink* PipeWireBackend::chosenSink(const Lock&) const {
    const auto sink = std::find_if(sinks_.begin(), sinks_.end(),
                                   [&](const Sink& s) { return s.device.id == device_; });
    return sink == sinks_.end() ? nullptr : &*sink;
}

// On the loop's turn after the connection or the stream broke. A broken connection is the
// session's to make again. A stream whose chosen sink went ends until the sink is listed again; one
// refused or dropped while its sink is listed is made again here, after a while.
void PipeWireBackend::onBroken(void* self, std::uint64_t) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    const auto lock = Lock::inEvent(b);
    if (b.connectionBroke_) {
        b.connectionBroke_ = false;
        b.lost(lock);
        return;
    }
    if (!b.streamBroke_ || !b.wanted_) {
        return;
    }
    b.destroyStream(lock);
    if (!b.device_.empty() && !b.chosenSink(lock)) {
        b.streamLost(lock);
        return;
    }
    b.remakeAt(lock, Clock::now() + b.remakeDelay_);
    b.remakeDelay_ = std::min(b.remakeDelay_ * 2, kLongestRemakeDelay);
}

void PipeWireBackend::remakeAt(const Lock&, Clock::time_point at) {
    setLoopTimer(loop_, remakeTimer_, at);
}

void PipeWireBackend::onRemakeTimer(void* self, std::uint64_t) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    const auto lock = Lock::inEvent(b);
    if (b.wanted_ && !b.stream_ && !b.newStream(lock)) {
        b.remakeAt(lock, Clock::now() + b.remakeDelay_);
    }
}

// The session asks for the stream once the server answers and lists the sink. A sink that has
// only just appeared gets it once the session manager has had time to take the sink in.
bool PipeWireBackend::makeStream(const Lock& lock, const Request& request) {
    wanted_ = true;
    device_ = request.device.value_or(std::string());
    rate_ = request.rate;
    renderer_ = request.renderer;
    remakeDelay_ = kFirstRemakeDelay;
    const Sink* sink = device_.empty() ? nullptr : chosenSink(lock);
    if (sink && Clock::now() < sink->appeared + kNewSinkDelay) {
        remakeAt(lock, sink->appeared + kNewSinkDelay);
        return true;
    }
    return newStream(lock);
}

// With the connection ready and no stream: makes the stream of what the session asked for and
// connects it.
bool PipeWireBackend::newStream(const Lock& lock) {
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
    streamBroke_ = false;
    restingShared_ = false;
    restAt_ = 0;
    silentSince_ = renderer_->position();
    askedRest_ = false;
    streamState_ = PW_STREAM_STATE_CONNECTING;
    pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);
    if (connectStereoStream(stream_, PW_DIRECTION_OUTPUT, SPA_AUDIO_FORMAT_F32, rate_) < 0) {
        destroyStream(lock);
        return false;
    }
    return true;
}

void PipeWireBackend::dropStream(const Lock& lock) {
    wanted_ = false;
    remakeAt(lock, Clock::time_point::max());
    destroyStream(lock);
    renderer_ = nullptr;
}

// No process call is running or will start once the stream is destroyed.
void PipeWireBackend::destroyStream(const Lock&) {
    streamBroke_ = false;
    if (!stream_) {
        return;
    }
    spa_hook_remove(&streamListener_);
    pw_stream_destroy(stream_);
    stream_ = nullptr;
    streamState_ = PW_STREAM_STATE_UNCONNECTED;
    restingShared_ = false;
    restAt_ = 0;
}

void PipeWireBackend::onStreamState(void* self, pw_stream_state, pw_stream_state state,
                                    const char*) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    const auto lock = Lock::inEvent(b);
    b.heard(lock);
    b.streamState_ = state;
    switch (state) {
    case PW_STREAM_STATE_STREAMING:
        b.remakeDelay_ = kFirstRemakeDelay;
        b.streamReady(lock);
        break;
    case PW_STREAM_STATE_PAUSED:
        b.streamReady(lock);
        break;
    // The session manager found no sink for it (a returning sink it has not taken in yet) or
    // destroyed its node.
    case PW_STREAM_STATE_ERROR:
    case PW_STREAM_STATE_UNCONNECTED:
        b.streamBroke_ = true;
        pw_loop_signal_event(pw_thread_loop_get_loop(b.loop_), b.brokenEvent_);
        break;
    default:
        break;
    }
}

// On the data thread, once per graph cycle: renders what the cycle asks for into the stream's
// buffer. A silence long enough, by the renderer's own account, asks the loop's thread to let the
// stream rest.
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
    AudioRenderer& renderer = *b.renderer_;
    if (b.askedRest_ && b.restAt_.load() == 0) {
        // The rest was refused or is over: count the silence afresh.
        b.askedRest_ = false;
        b.silentSince_ = renderer.position();
    }
    const std::uint64_t changes = b.changes_.load();
    const std::uint64_t from = renderer.position();
    renderer.render(static_cast<float*>(data.data), frames);
    const bool sound = renderer.heardUntil() > from;
    data.chunk->offset = 0;
    data.chunk->stride = kFrameBytes;
    data.chunk->size = static_cast<std::uint32_t>(frames * kFrameBytes);
    pw_stream_queue_buffer(b.stream_, buffer);

    const std::uint64_t cycle = b.cycles_.fetch_add(1) + 1;
    if (sound) {
        b.lastSound_.store(cycle);
    } else if (!b.askedRest_ && silentLongEnough(renderer, b.rate_, b.silentSince_)) {
        b.restAt_.store(changes + 1);
        b.askedRest_ = true;
        pw_loop_signal_event(pw_thread_loop_get_loop(b.loop_), b.idleEvent_);
    }
}

// On the loop's thread: a silent stream leaves the graph unless the sound changed since the
// silence was rendered; a resting one comes back once the sound changes.
void PipeWireBackend::onIdleEvent(void* self, std::uint64_t) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    const auto lock = Lock::inEvent(b);
    if (!b.stream_) {
        return;
    }
    const std::uint64_t restAt = b.restAt_.load();
    if (!b.resting(lock)) {
        if (restAt == 0 || b.changes_.load() != restAt - 1) {
            b.restAt_.store(0);
            return;
        }
        b.setActive(lock, false);
        b.rested(lock);
        b.restingShared_.store(true);
    }
    // A change made while the rest was being set up is caught here; one made after it signals
    // again, since it sees the stream resting.
    if (b.changes_.load() != restAt - 1) {
        b.restingShared_.store(false);
        b.woke(lock);
        b.restAt_.store(0);
        b.setActive(lock, true);
    }
}

void PipeWireBackend::setActive(const Lock&, bool active) {
    pw_stream_set_active(stream_, active);
}

void PipeWireBackend::changed() {
    changes_.fetch_add(1);
    if (restingShared_.load()) {
        pw_loop_signal_event(pw_thread_loop_get_loop(loop_), idleEvent_);
    }
}

// The fade-out of everything is rendered by the next cycles: it has been taken once a cycle has
// rendered silence after it and the graph has taken that cycle's buffer.
bool PipeWireBackend::fadeOut(Lock& lock) {
    if (!stream_ || resting(lock) || streamState_ != PW_STREAM_STATE_STREAMING) {
        return false;
    }
    fadeFrom_ = cycles_.load();
    return true;
}

std::optional<OutputSession::Clock::duration> PipeWireBackend::fadeTaken(Lock&, Clock::time_point) {
    const std::uint64_t cycle = cycles_.load();
    if (cycle >= fadeFrom_ + 1 && cycle >= lastSound_.load() + 2) {
        return Clock::duration::zero();
    }
    return std::nullopt;
}

} // namespace audiolib
