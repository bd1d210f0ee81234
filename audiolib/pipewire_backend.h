#pragma once

// Locking rules of the PipeWire output
//
// 1. libpipewire's thread loop runs every event of the connection (the registry, the stream's
//    state, the reconnect timer) on its own thread while holding the
//    loop's lock. Everything of this class that is not marked otherwise is guarded by that lock:
//    API calls (available(), devices(), open(), close(), running()) take it, and none of them
//    waits under it for more than a bounded time (kAnswerWait) for the server.
// 2. The stream's process callback runs on the connection's real-time data thread without the
//    loop's lock. It touches only the renderer, the stream's buffers and the atomics marked
//    "shared", never allocates and never waits; it hands the loop thread work through an event
//    (signalled by writing a counter, never blocking).
// 3. changed() takes no lock: it bumps an atomic and, only while the stream rests, signals that
//    same event.
// 4. The renderer's own lock is only tried inside render(), on the data thread, never waited
//    for (see the mixer's rules); the one wait for it, cutOff(), is never called here.

#include "audiolib/output_backend.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <pipewire/pipewire.h>
#include <string>
#include <vector>

namespace audiolib {

// Output through a PipeWire server: devices are its audio sinks, known by their node names and
// listed by their descriptions, kept up to date as sinks come and go. Device 1 opens a stream with
// no target, which the session manager links to the default sink and moves when the default
// changes; a chosen sink is never left for another.
//
// The stream renders the mix just in time, one graph cycle at a time, in the process callback:
// a start, stop or volume change is in the next cycle the graph runs, with no queue in between.
// After a few seconds of silence the stream rests (it leaves the graph, which may then sleep), and
// the next change of the sound wakes it.
//
// Once open, the output stays open until close() whatever the server does: when the server goes
// away (or the chosen sink does, or the session manager refuses the stream) the stream is let go
// and the output goes silent; the loop's thread connects again in the background and makes the
// stream again, on the same sink by its name (or on the default), as soon as that is there. A
// chosen sink that is not there at open is waited for the same way. Nothing of an outage is heard
// late: what was playing when the server or the sink went, and what was pressed while it was away,
// is cut off the moment the server answers again and lists the sink; a press from then on is heard
// from its start.
class PipeWireBackend : public OutputBackend {
public:
    // Starts the loop and connects to the server; returns at once.
    PipeWireBackend();
    ~PipeWireBackend() override;
    PipeWireBackend(const PipeWireBackend&) = delete;
    PipeWireBackend& operator=(const PipeWireBackend&) = delete;

    // Waits (at most kAnswerWait) for the server's first answer: true when it answered and has at
    // least one audio sink, i.e. it is the system's sound server.
    bool available();

    std::string driver() override { return "pipewire"; }
    std::vector<OutputDevice> devices() override;
    bool open(const std::string* device, unsigned rate, AudioRenderer& renderer) override;
    void close(std::chrono::milliseconds limit) override;
    bool running() override;
    void changed() override;

    // The graph cycle the stream asks for, in frames at 48 kHz (2.7 ms). The server runs its
    // graph only at powers of two (clock.power-of-two-quantum, on by default): 80 or 96 frames,
    // asked for by a node or even forced through the settings, run the graph at 64. So the choice
    // is 128 or 64, measured with bench/pipewire/latency.sh and breaks.sh, the board alone on the
    // sink, its monitor recorded natively, on a machine at load 2-21 (8 cores):
    //   - a start is heard 4.0-4.5 ms after the call at the median, 4.8-5.3 ms at the 90th
    //     percentile (64 frames: 1.9 ms; 256: 8.4 ms); a click in the window 5.1-5.7 and
    //     6.3-8.1 ms (a warm 256-frame stream about 17-20 ms);
    //   - a 12 s tone under 2, 4 and 8 busy loops broke 15, 0 and 2 times (paplay beside it on
    //     the same graph 3, 3 and 0); at 64 frames the graph itself breaks up, paplay 78, 31 and
    //     35 times and the board 70, 22 and 30: 2.5 ms sooner would break up every other
    //     program's sound on the card.
    // A start takes one and a half cycles and about 0.3 ms at every cycle length. The output's
    // own share is the wait for the next cycle (half a cycle on average; the process callback
    // runs about 0.1 ms into it and hands what it renders to the graph within that cycle); the
    // other cycle is the graph's: the sink, its driver, takes a cycle's buffers at the cycle's
    // end. The cost of the short cycle while silent goes with the rest.
    static constexpr unsigned kQuantumFrames = 128;
    static_assert((kQuantumFrames & (kQuantumFrames - 1)) == 0,
                  "the graph would run at the power of two below the cycle asked for");
    // How long an API call waits at most for the server to answer.
    static constexpr std::chrono::milliseconds kAnswerWait{100};
    // How long the output stays in the graph, rendering silence, before it rests.
    static constexpr std::chrono::seconds kRestAfter{5};

    struct Sink {
        std::uint32_t id;
        OutputDevice device;
    };

private:
    enum class Link { Connecting, Ready, Down };

    void connect();
    void disconnect();
    void scheduleRetry(std::chrono::milliseconds after);
    void scheduleRemake();
    void watchSocket();
    void reconcile();
    bool reachable() const;
    void endOutage();
    bool waitOnce(const std::chrono::steady_clock::time_point& deadline);
    bool waitUntil(const std::chrono::steady_clock::time_point& deadline);
    bool listed(const std::string& device) const;
    bool makeStream();
    void destroyStream();
    void setActive(bool active);

    static void onCoreDone(void* self, std::uint32_t id, int seq);
    static void onCoreError(void* self, std::uint32_t id, int seq, int res, const char* message);
    static void onGlobal(void* self, std::uint32_t id, std::uint32_t permissions, const char* type,
                         std::uint32_t version, const spa_dict* props);
    static void onGlobalRemove(void* self, std::uint32_t id);
    static void onStreamState(void* self, pw_stream_state old, pw_stream_state state,
                              const char* error);
    static void onProcess(void* self);
    static void onRetry(void* self, std::uint64_t expirations);
    static void onSocketEvent(void* self, int fd, std::uint32_t mask);
    static void onIdleEvent(void* self, std::uint64_t count);

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    spa_hook coreListener_{};
    spa_hook registryListener_{};
    spa_source* retry_ = nullptr;
    spa_source* idleEvent_ = nullptr;
    spa_source* priorityEvent_ = nullptr;
    spa_source* socketWatch_ = nullptr; // the server's socket folder, where it can be watched
    std::string socketName_;
    std::chrono::steady_clock::time_point socketAppeared_;
    bool retryArmed_ = false;
    std::chrono::steady_clock::time_point retryAt_;
    Link link_ = Link::Down;
    std::chrono::steady_clock::time_point connectDeadline_; // a connection not answered by then
                                                            // is made again
    int syncSeq_ = -1;
    std::vector<Sink> sinks_;

    // What open() asked for, kept until close() so that a lost stream is made again.
    bool open_ = false;
    std::string device_; // the chosen sink's node name; empty for the default
    unsigned rate_ = 0;
    // The server or the chosen sink has been away since the output was open or last played: what
    // the renderer holds is cut off once both are back.
    bool outage_ = false;
    std::chrono::milliseconds remakeDelay_{100}; // before the next try after a refused stream

    pw_stream* stream_ = nullptr;
    spa_hook streamListener_{};
    pw_stream_state streamState_ = PW_STREAM_STATE_UNCONNECTED;
    bool stale_ = false;   // the stream's sink, node or connection went away: let go of it
    bool resting_ = false; // the stream left the graph after a silence

    // Shared with the data thread.
    AudioRenderer* renderer_ = nullptr;       // set while open; only rendered while a stream exists
    std::atomic<std::uint64_t> cycles_{0};    // process calls that rendered
    std::atomic<std::uint64_t> lastSound_{0}; // the last cycle that rendered sound
    std::atomic<std::uint64_t> changes_{0};   // changed() calls
    std::atomic<std::uint64_t> restAt_{0};    // changes_ as it was when a rest was asked, plus 1
    std::atomic<bool> restingShared_{false};
    // The data thread's own.
    std::uint64_t silentFrames_ = 0;
    bool askedRest_ = false;
};

} // namespace audiolib
