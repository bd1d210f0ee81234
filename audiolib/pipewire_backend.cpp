#include "audiolib/pipewire_backend.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>
#include <thread>

namespace audiolib {
namespace {

constexpr std::size_t kFrameBytes = 2 * sizeof(float);
// While the server is away, a new connection is tried this often.
constexpr std::chrono::milliseconds kRetryInterval{250};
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
    LoopLock lock(loop_);
    pw_thread_loop_start(loop_);
    if (context_) {
        connect();
    }
}

PipeWireBackend::~PipeWireBackend() {
    {
        LoopLock lock(loop_);
        destroyStream();
        disconnect();
    }
    pw_thread_loop_stop(loop_);
    pw_loop* loop = pw_thread_loop_get_loop(loop_);
    pw_loop_destroy_source(loop, retry_);
    pw_loop_destroy_source(loop, idleEvent_);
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
    link_ = Link::Connecting;
    listed_ = false;
    sinks_.clear();
    core_ = pw_context_connect(context_, nullptr, 0);
    if (!core_) {
        link_ = Link::Down;
        scheduleRetry(kRetryInterval);
        pw_thread_loop_signal(loop_, false);
        return;
    }
    pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
    syncSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
}

// Under the lock: lets go of the connection and of the stream on it.
void PipeWireBackend::disconnect() {
    if (stream_) {
        destroyStream();
        lost_ = true;
    }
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
    listed_ = false;
    sinks_.clear();
}

void PipeWireBackend::scheduleRetry(std::chrono::milliseconds after) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::max(after, std::chrono::milliseconds(1)))
                        .count();
    timespec value{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    pw_loop_update_timer(pw_thread_loop_get_loop(loop_), retry_, &value, nullptr, false);
}

void PipeWireBackend::onRetry(void* self, std::uint64_t) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    if (b.link_ == Link::Down && b.context_) {
        b.disconnect();
        b.connect();
    }
}

void PipeWireBackend::onCoreDone(void* self, std::uint32_t id, int seq) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    if (id == PW_ID_CORE && seq == b.syncSeq_ && b.link_ == Link::Connecting) {
        b.link_ = Link::Ready;
        b.listed_ = true;
        pw_thread_loop_signal(b.loop_, false);
    }
}

// A broken connection (the server went away) is let go of on the next turn of the loop, not in
// the middle of the connection's own event, and made again from there.
void PipeWireBackend::onCoreError(void* self, std::uint32_t id, int, int res, const char*) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    if (id != PW_ID_CORE || res != -EPIPE) {
        return;
    }
    b.link_ = Link::Down;
    b.lost_ = true;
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
}

void PipeWireBackend::onGlobalRemove(void* self, std::uint32_t id) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    std::erase_if(b.sinks_, [id](const Sink& s) { return s.id == id; });
    if (b.stream_ && b.target_ != 0 && id == b.target_) {
        b.lost_ = true;
    }
}

// Under the lock: waits while the first answer since a connect is due, at most until `deadline`.
bool PipeWireBackend::waitUntil(const std::chrono::steady_clock::time_point& deadline) {
    while (link_ == Link::Connecting) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            break;
        }
        timespec until{};
        pw_thread_loop_get_time(loop_, &until,
                                std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
        pw_thread_loop_timed_wait_full(loop_, &until);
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

bool PipeWireBackend::open(const std::string* device, unsigned rate, AudioRenderer& renderer) {
    static const pw_stream_events streamEvents = [] {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = &PipeWireBackend::onStreamState;
        events.process = &PipeWireBackend::onProcess;
        return events;
    }();
    LoopLock lock(loop_);
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    if (stream_ || !waitUntil(deadline)) {
        return false;
    }
    target_ = 0;
    if (device) {
        const auto sink = std::find_if(sinks_.begin(), sinks_.end(),
                                       [&](const Sink& s) { return s.device.id == *device; });
        if (sink == sinks_.end()) {
            return false;
        }
        target_ = sink->id;
    }
    pw_properties* props =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                          PW_KEY_MEDIA_ROLE, "Game", PW_KEY_APP_NAME, "Sound board", nullptr);
    pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%u/48000", kQuantumFrames);
    if (device) {
        // A chosen sink that goes away ends the stream rather than moving it to another card:
        // the effects must never reach a card the user did not pick.
        pw_properties_set(props, PW_KEY_TARGET_OBJECT, device->c_str());
        pw_properties_set(props, PW_KEY_NODE_DONT_RECONNECT, "true");
    }
    stream_ = pw_stream_new(core_, "Sound effects", props);
    if (!stream_) {
        return false;
    }
    renderer_ = &renderer;
    rate_ = rate;
    lost_ = resting_ = false;
    restingShared_ = false;
    cycles_ = lastSound_ = restAt_ = 0;
    silentFrames_ = 0;
    askedRest_ = false;
    streamState_ = PW_STREAM_STATE_CONNECTING;
    pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);

    std::uint8_t podBuffer[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof podBuffer);
    spa_audio_info_raw format{};
    format.format = SPA_AUDIO_FORMAT_F32;
    format.rate = rate;
    format.channels = 2;
    format.position[0] = SPA_AUDIO_CHANNEL_FL;
    format.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
    const auto flags = static_cast<pw_stream_flags>(
        PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
        destroyStream();
        return false;
    }
    // The server makes the stream's node in one round trip. A server too busy to answer in time
    // still gets the stream: it plays once the server gets to it.
    while (streamState_ == PW_STREAM_STATE_CONNECTING) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            break;
        }
        timespec until{};
        pw_thread_loop_get_time(loop_, &until,
                                std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
        pw_thread_loop_timed_wait_full(loop_, &until);
    }
    if (streamState_ == PW_STREAM_STATE_ERROR || streamState_ == PW_STREAM_STATE_UNCONNECTED) {
        destroyStream();
        return false;
    }
    return true;
}

void PipeWireBackend::onStreamState(void* self, pw_stream_state, pw_stream_state state,
                                    const char*) {
    auto& b = *static_cast<PipeWireBackend*>(self);
    b.streamState_ = state;
    if (state == PW_STREAM_STATE_ERROR) {
        b.lost_ = true;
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
        if (!stream_) {
            return;
        }
        start = cycles_.load();
        fade = !resting_ && !lost_ && streamState_ == PW_STREAM_STATE_STREAMING;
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
}

// Under the lock. No process call is running or will start once the stream is destroyed.
void PipeWireBackend::destroyStream() {
    if (!stream_) {
        return;
    }
    spa_hook_remove(&streamListener_);
    pw_stream_destroy(stream_);
    stream_ = nullptr;
    renderer_ = nullptr;
    streamState_ = PW_STREAM_STATE_UNCONNECTED;
    resting_ = false;
    restingShared_ = false;
    restAt_ = 0;
    target_ = 0;
}

bool PipeWireBackend::running() {
    LoopLock lock(loop_);
    return stream_ && !lost_ && link_ == Link::Ready && streamState_ != PW_STREAM_STATE_ERROR;
}

} // namespace audiolib
