#pragma once

// Locking rules of the PipeWire output
//
// 1. The output session's rules hold (output_session.h). The loop's lock is libpipewire's
//    thread-loop lock: every event of the connection (the registry, the core, the stream's state,
//    the timers, the socket watch) runs on the loop's thread with it held, and everything of this
//    class not marked otherwise is guarded by it.
// 2. The stream's process callback runs on the connection's real-time data thread without the
//    loop's lock. It touches only the renderer, the stream's buffers and the members marked
//    "shared" or "the data thread's", never allocates and never waits; it hands the loop's thread
//    work through an event (signalled by writing a counter, never blocking).
// 3. changed() takes no lock: it bumps an atomic and, only while the stream rests, signals that
//    same event.
// 4. The renderer is rendered only while a stream exists, and only on the data thread: destroying
//    the stream waits for its process callback to end, so the session's cutOff() before a new
//    stream runs alone.

#include "audiolib/output_session.h"
#include "audiolib/socket_watch.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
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
// After a silence the stream rests (it leaves the graph, which may then sleep), and the next
// change of the sound wakes it.
//
// What the output does when the server or the sink goes and comes back is the session's; this
// class keeps the connection (the core and its registry, watched for the server's socket while the
// server is away), the stream and its timing. A stream the session manager refuses or drops while
// its sink is listed (a sink it has not taken in yet) is made again here after a while.
class PipeWireBackend : public OutputSession {
public:
    // Starts the loop and connects to the server; returns at once.
    PipeWireBackend();
    ~PipeWireBackend() override;
    PipeWireBackend(const PipeWireBackend&) = delete;
    PipeWireBackend& operator=(const PipeWireBackend&) = delete;

    // Waits (at most kFirstAnswerWait) for the server's first answer: true when it answered and
    // has at least one audio sink, i.e. it is the system's sound server.
    bool available();

    std::string driver() override { return "pipewire"; }
    void changed() override;

    // The graph cycle the stream asks for, in frames at 48 kHz (2.7 ms). The server runs its
    // graph only at powers of two (clock.power-of-two-quantum, on by default): a cycle asked for
    // in between runs at the power of two below it. Of those, 128 frames: a start waits about half
    // a cycle for the next one and is heard one cycle later (the sink takes a cycle's buffers at
    // its end), while at 64 frames a busy machine breaks up the whole graph, every other
    // program's sound on the card included. The figures, against paplay and pw-play in the same
    // run, are in the README (bench/pipewire/latency.sh and breaks.sh).
    static constexpr unsigned kQuantumFrames = 128;
    static_assert((kQuantumFrames & (kQuantumFrames - 1)) == 0,
                  "the graph would run at the power of two below the cycle asked for");

protected:
    void lockLoop() override { pw_thread_loop_lock(loop_); }
    void unlockLoop() override { pw_thread_loop_unlock(loop_); }
    void setTimer(const Lock&, Clock::time_point at) override;
    bool connect(const Lock&) override;
    void disconnect(const Lock&) override;
    bool makeStream(const Lock&, const Request& request) override;
    void dropStream(const Lock&) override;
    bool fadeOut(Lock&) override;
    std::optional<Clock::duration> fadeTaken(Lock&, Clock::time_point until) override;

private:
    struct Sink {
        std::uint32_t id;
        OutputDevice device;
        Clock::time_point appeared; // the epoch for a sink listed at the connection's answer
    };

    void listSinks(const Lock&);
    const Sink* chosenSink(const Lock&) const;
    bool newStream(const Lock&);
    void destroyStream(const Lock&);
    void remakeAt(const Lock&, Clock::time_point at);
    void setActive(const Lock&, bool active);

    static void onCoreDone(void* self, std::uint32_t id, int seq);
    static void onCoreError(void* self, std::uint32_t id, int seq, int res, const char* message);
    static void onGlobal(void* self, std::uint32_t id, std::uint32_t permissions, const char* type,
                         std::uint32_t version, const spa_dict* props);
    static void onGlobalRemove(void* self, std::uint32_t id);
    static void onStreamState(void* self, pw_stream_state old, pw_stream_state state,
                              const char* error);
    static void onProcess(void* self);
    static void onSessionTimer(void* self, std::uint64_t expirations);
    static void onRemakeTimer(void* self, std::uint64_t expirations);
    static void onBroken(void* self, std::uint64_t count);
    static void onIdleEvent(void* self, std::uint64_t count);
    static void onSocketChange(void* self, int fd, std::uint32_t mask);

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    spa_source* sessionTimer_ = nullptr;
    spa_source* remakeTimer_ = nullptr;
    spa_source* brokenEvent_ = nullptr; // the connection or the stream broke: see onBroken()
    spa_source* idleEvent_ = nullptr;
    spa_source* priorityEvent_ = nullptr;
    spa_source* socketChange_ = nullptr;
    SocketWatch socketWatch_;

    // The connection.
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    spa_hook coreListener_{};
    spa_hook registryListener_{};
    int syncSeq_ = -1;
    bool answered_ = false;        // the server answered the sync that follows the connect
    bool connectionBroke_ = false; // for the loop's next turn, not in the core's own event
    std::vector<Sink> sinks_;

    // The stream the session asked for, from makeStream() to dropStream().
    bool wanted_ = false;
    std::string device_; // the chosen sink's node name; empty for the default
    unsigned rate_ = 0;
    std::chrono::milliseconds remakeDelay_{0}; // before the next try after a refused stream
    pw_stream* stream_ = nullptr;
    spa_hook streamListener_{};
    pw_stream_state streamState_ = PW_STREAM_STATE_UNCONNECTED;
    bool streamBroke_ = false;   // refused or dropped, or its sink went: for the loop's next turn
    std::uint64_t fadeFrom_ = 0; // cycles_ when the fade-out at close began

    // Shared with the data thread.
    AudioRenderer* renderer_ = nullptr;       // set while a stream exists
    std::atomic<std::uint64_t> cycles_{0};    // process calls that rendered
    std::atomic<std::uint64_t> lastSound_{0}; // the last cycle that rendered sound
    std::atomic<std::uint64_t> changes_{0};   // changed() calls
    std::atomic<std::uint64_t> restAt_{0};    // changes_ as it was when a rest was asked, plus 1
    std::atomic<bool> restingShared_{false};
    // The data thread's (set before a stream runs): where the silence that may lead to a rest is
    // counted from, and whether a rest was asked for.
    std::uint64_t silentSince_ = 0;
    bool askedRest_ = false;
};

} // namespace audiolib
