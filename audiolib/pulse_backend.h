#pragma once

// Locking rules of the PulseAudio output
//
// 1. libpulse's threaded main loop runs every callback on its own thread while holding the main
//    loop's lock. All state of this class is guarded by that lock: API calls that talk to the
//    server (devices(), open(), close(), running()) take it; changed() does not.
// 2. changed() only bumps an eventfd; the main loop wakes on it and renders the queue again.
//    So a start, stop or volume change never waits for the output thread.
// 3. The renderer's own locks are taken only inside render() and rewindTo(), on the main loop's
//    thread, under the main loop's lock: never the other way round.

#include "audiolib/output_backend.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <pulse/pulseaudio.h>
#include <vector>

namespace audiolib {

// Output through a PulseAudio server (PipeWire serves the same protocol): devices are the
// server's sinks, known by their names and listed by their descriptions, kept up to date as
// sinks come and go.
//
// The output keeps a queue of 250 ms on the server, so that a busy machine never lets it
// run dry, its thread runs at real-time priority where the system grants it, and the server starts
// playing what arrives at once (no pre-buffering). A change of the sound does not wait behind that
// queue: the mix is taken back to just past the frame the server reads next, rendered again and
// written over the queue from there, so the change is heard after the sink's own latency.
class PulseBackend : public OutputBackend {
public:
    // Starts the main loop and connects to the server; returns at once.
    PulseBackend();
    ~PulseBackend() override;
    PulseBackend(const PulseBackend&) = delete;
    PulseBackend& operator=(const PulseBackend&) = delete;

    // Waits for the server's first answer: true when it answered and listed its sinks.
    bool available();

    std::string driver() override { return "pulseaudio"; }
    std::vector<OutputDevice> devices() override;
    bool open(const std::string* device, unsigned rate, AudioRenderer& renderer) override;
    void close(std::chrono::milliseconds limit) override;
    bool running() override;
    void changed() override;

private:
    enum class Link { Connecting, Ready, Failed };

    void connect();
    void ensureConnected();
    void waitForAnswer();
    void listSinks();
    void renderQueue(std::size_t frames);
    std::int64_t overwriteQueue();
    void askTiming();
    std::int64_t readFrameNow() const;
    std::optional<std::chrono::microseconds> fadeReadAt(std::int64_t frame);
    void sleepUnlocked(std::chrono::steady_clock::duration time);
    void closeStream();

    static void onContextState(pa_context* context, void* self);
    static void onSubscription(pa_context* context, pa_subscription_event_type_t type,
                               std::uint32_t index, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void onTiming(pa_stream* stream, int success, void* self);
    static void onWake(pa_mainloop_api* api, pa_io_event* event, int fd, pa_io_event_flags_t flags,
                       void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    Link link_ = Link::Failed;
    bool listing_ = false; // a sink listing is under way
    bool relist_ = false;  // sinks came or went meanwhile: list again when it ends
    bool listed_ = false;  // the list has been read since the last connect
    std::vector<OutputDevice> sinks_;
    std::vector<OutputDevice> pendingSinks_;

    int wakeFd_ = -1;
    pa_io_event* wake_ = nullptr;
    pa_stream* stream_ = nullptr;
    AudioRenderer* renderer_ = nullptr;
    unsigned rate_ = 0;
    std::size_t queueFrames_ = 0; // the server's target queue
    bool priorityAsked_ = false;  // the main loop's thread has asked for real-time priority
    std::vector<float> buffer_;
    // The frame the server read next when it last asked for sound, and when that was.
    std::int64_t readFrame_ = 0;
    std::chrono::steady_clock::time_point readTime_;
    // The frame the server read when it last answered where it reads, and when that was.
    std::int64_t timedReadFrame_ = 0;
    std::chrono::steady_clock::time_point timedReadTime_;
    bool timingAsked_ = false; // a question of where the server reads is open
};

} // namespace audiolib
