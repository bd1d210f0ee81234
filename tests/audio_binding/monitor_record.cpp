// monitor_record SINK: records what the PipeWire sink named SINK plays, natively (a capture stream
// on the sink, as its monitor), to standard output as raw 16-bit stereo at 44,100 Hz, the format
// the tests read, until SIGINT or SIGTERM. A sink that is not there ends it at once with 1.
//
// Each buffer is kept on the stream's real-time thread and written from the main thread, so a
// slow disk never holds up the graph. A recording still loses a graph cycle now and then on a
// busy machine: a stream not scheduled in time has that cycle's buffer taken back when the next
// cycle runs, and the file is that much shorter, with no gap to show it.

#include "audiolib/pipewire_stream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <pipewire/pipewire.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kFrameBytes = 4;
// Two minutes of sound: far longer than any recording the tests make, so the data thread never
// waits for the writer.
constexpr std::size_t kRingBytes = std::size_t{kRate} * kFrameBytes * 120;

volatile std::sig_atomic_t stopping = 0;

void onSignal(int) {
    stopping = 1;
}

struct Recording {
    pw_thread_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    std::atomic<pw_stream_state> state{PW_STREAM_STATE_CONNECTING};
    std::atomic<bool> failed{false};
    std::atomic<bool> overflow{false}; // the ring was full: never expected, but said

    // One writer (the data thread), one reader (main): positions only grow.
    std::vector<std::uint8_t> ring = std::vector<std::uint8_t>(kRingBytes);
    std::atomic<std::uint64_t> written{0}, read{0};
};

void onProcess(void* self) {
    auto& r = *static_cast<Recording*>(self);
    const std::uint64_t w = r.written.load(std::memory_order_relaxed);
    pw_buffer* buffer = pw_stream_dequeue_buffer(r.stream);
    if (!buffer) {
        return;
    }
    std::uint32_t size = 0;
    if (const std::uint8_t* from = audiolib::chunkBytes(buffer, size)) {
        if (w + size - r.read.load(std::memory_order_acquire) > r.ring.size()) {
            r.overflow = true;
        } else {
            for (std::uint32_t i = 0; i < size; ++i) {
                r.ring[(w + i) % r.ring.size()] = from[i];
            }
            r.written.store(w + size, std::memory_order_release);
        }
    }
    pw_stream_queue_buffer(r.stream, buffer);
}

void onState(void* self, pw_stream_state, pw_stream_state state, const char* error) {
    auto& r = *static_cast<Recording*>(self);
    const bool wasStreaming = r.state == PW_STREAM_STATE_STREAMING;
    r.state = state;
    if (state == PW_STREAM_STATE_ERROR || (wasStreaming && state == PW_STREAM_STATE_UNCONNECTED)) {
        std::fprintf(stderr, "monitor_record: the recording ended: %s\n",
                     error ? error : "unlinked");
        r.failed = true;
    }
    pw_thread_loop_signal(r.loop, false);
}

// Whether the server has a node named `name`, from its registry as it stands at a round trip;
// under the loop's lock.
bool hasNode(pw_thread_loop* loop, pw_core* core, const char* name) {
    struct Lookup {
        pw_thread_loop* loop;
        const char* name;
        bool found = false, done = false;
        int seq = 0;
    } lookup{loop, name};
    static const pw_registry_events registryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = [](void* data, std::uint32_t, std::uint32_t, const char* type, std::uint32_t,
                      const spa_dict* props) {
            auto& l = *static_cast<Lookup*>(data);
            const char* node = props ? spa_dict_lookup(props, PW_KEY_NODE_NAME) : nullptr;
            if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0 && node &&
                std::strcmp(node, l.name) == 0) {
                l.found = true;
            }
        };
        return e;
    }();
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.done = [](void* data, std::uint32_t id, int seq) {
            auto& l = *static_cast<Lookup*>(data);
            if (id == PW_ID_CORE && seq == l.seq) {
                l.done = true;
                pw_thread_loop_signal(l.loop, false);
            }
        };
        return e;
    }();
    pw_registry* registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    spa_hook registryListener{}, coreListener{};
    pw_registry_add_listener(registry, &registryListener, &registryEvents, &lookup);
    pw_core_add_listener(core, &coreListener, &coreEvents, &lookup);
    lookup.seq = pw_core_sync(core, PW_ID_CORE, 0);
    timespec until{};
    pw_thread_loop_get_time(loop, &until, 5'000'000'000LL);
    while (!lookup.done && pw_thread_loop_timed_wait_full(loop, &until) == 0) {
    }
    spa_hook_remove(&coreListener);
    spa_hook_remove(&registryListener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    return lookup.found;
}

// Writes what the data thread has kept to standard output; false when it cannot be written.
bool drain(Recording& r) {
    const std::uint64_t until = r.written.load(std::memory_order_acquire);
    std::uint64_t at = r.read.load(std::memory_order_relaxed);
    while (at < until) {
        const std::size_t from = at % r.ring.size();
        const std::size_t length = std::min<std::uint64_t>(until - at, r.ring.size() - from);
        const ssize_t done = write(STDOUT_FILENO, r.ring.data() + from, length);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        at += static_cast<std::uint64_t>(done);
        r.read.store(at, std::memory_order_release);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: monitor_record SINK > FILE\n");
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &onState;
        e.process = &onProcess;
        return e;
    }();
    pw_init(&argc, &argv);
    Recording r;
    r.loop = pw_thread_loop_new("monitor_record", nullptr);
    pw_context* context =
        pw_context_new(pw_thread_loop_get_loop(r.loop),
                       pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (!context) {
        std::fprintf(stderr, "monitor_record: no PipeWire context\n");
        return 1;
    }
    pw_thread_loop_lock(r.loop);
    pw_thread_loop_start(r.loop);
    pw_core* core = pw_context_connect(context, nullptr, 0);
    if (!core) {
        pw_thread_loop_unlock(r.loop);
        std::fprintf(stderr, "monitor_record: no PipeWire server answers\n");
        return 1;
    }
    // A sink that is not there has nothing to record (the server would record another).
    if (!hasNode(r.loop, core, argv[1])) {
        pw_thread_loop_unlock(r.loop);
        std::fprintf(stderr, "monitor_record: no sink %s\n", argv[1]);
        return 1;
    }
    // At the output's own graph cycle, so that recording never lengthens the cycle under test.
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
        "Production", PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_TARGET_OBJECT, argv[1],
        PW_KEY_NODE_DONT_RECONNECT, "true", PW_KEY_NODE_LATENCY, "128/48000", nullptr);
    r.stream = pw_stream_new(core, "Sink recording", props);
    pw_stream_add_listener(r.stream, &r.listener, &events, &r);
    if (audiolib::connectStereoStream(r.stream, PW_DIRECTION_INPUT, SPA_AUDIO_FORMAT_S16_LE,
                                      kRate) < 0) {
        pw_thread_loop_unlock(r.loop);
        std::fprintf(stderr, "monitor_record: cannot record %s\n", argv[1]);
        return 1;
    }
    pw_thread_loop_unlock(r.loop);

    bool ok = true;
    while (!stopping && !r.failed && ok) {
        ok = drain(r);
        usleep(5000);
    }
    pw_thread_loop_lock(r.loop);
    spa_hook_remove(&r.listener);
    pw_stream_destroy(r.stream);
    pw_core_disconnect(core);
    pw_thread_loop_unlock(r.loop);
    pw_thread_loop_stop(r.loop);
    ok = drain(r) && ok;
    pw_context_destroy(context);
    pw_thread_loop_destroy(r.loop);
    if (r.overflow) {
        std::fprintf(stderr, "monitor_record: the writer fell behind, sound was dropped\n");
    }
    return ok && !r.failed && !r.overflow ? 0 : 1;
}
