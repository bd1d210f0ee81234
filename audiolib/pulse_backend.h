#pragma once

// Locking rules of the PulseAudio output
//
// 1. libpulse's threaded main loop runs every callback on its own thread while holding the main
//    loop's lock. All state of this class is guarded by that lock: API calls that talk to the
//    server (devices(), open(), close(), running()) take it; changed() does not. A helper that
//    touches that state takes a `const LoopLock&`, the proof that its caller holds the lock
//    (a callback makes one with LoopLock::inCallback()); one that waits takes a `LoopLock&`,
//    which it releases while it waits.
// 2. changed() only bumps an eventfd; the main loop wakes on it and renders the queue again.
//    So a start, stop or volume change never waits for the output thread.
// 3. The renderer's own locks are taken only inside render() and rewindTo(), on the main loop's
//    thread, under the main loop's lock: never the other way round.
// 4. No API call waits for the server without a deadline: a server that does not answer in time
//    is treated as gone for that call, and the call returns.

#include "audiolib/output_backend.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <pulse/pulseaudio.h>
#include <string>
#include <vector>

namespace audiolib {

// Output through a PulseAudio server (PipeWire serves the same protocol): devices are the
// server's sinks, known by their names and listed by their descriptions, kept up to date as
// sinks come and go.
//
// The output keeps a queue of 250 ms on the server, so that a busy machine never lets it
// run dry, its thread runs at real-time priority where the system grants it, and the server starts
// playing what arrives at once (no pre-buffering). A change of the sound does not wait behind that
// queue: the mix is taken back to a few milliseconds past the frame the sink plays now, rendered
// again and written over the queue from there, so the change is heard that soon, and the server
// has it before the sink gets there even when it takes it in late.
//
// After a few seconds of silence the stream rests: it is corked, so the sink has nothing to play
// and may sleep (and the server suspend it), and nothing is asked of or sent to the server. The
// next change writes the sound from the frame the resting stream stands at and uncorks it.
//
// Once open, the output stays open until close() whatever the server does: when the server goes
// away (or its chosen sink does), the output goes silent, the main loop's thread connects again
// in the background, backing off, and the output resumes on the same sink (or the default, for
// the default) as soon as it is there again. It never moves to another sink than the one opened.
class PulseBackend : public OutputBackend {
public:
    // Starts the main loop and connects to the server; returns at once.
    PulseBackend();
    ~PulseBackend() override;
    PulseBackend(const PulseBackend&) = delete;
    PulseBackend& operator=(const PulseBackend&) = delete;

    // Whether this output should be used: a server answered within a short wait, or none did yet
    // but one is to be expected (a sound server is installed and SDL's output was not asked for
    // by SDL_AUDIODRIVER), as when the desktop starts its server after the programs of its
    // autostart; the output then starts once the server appears.
    bool available();

    std::string driver() override { return "pulseaudio"; }
    // The sinks as last listed: nothing while no server answers.
    std::vector<OutputDevice> devices() override;
    // Opens on the sink named `device` (null: the server's default). Fails when the server has
    // listed its sinks and that one is not among them; otherwise the output is open, and plays as
    // soon as the server has the stream ready.
    bool open(const std::string* device, unsigned rate, AudioRenderer& renderer) override;
    void close(std::chrono::milliseconds limit) override;
    // True while the server plays the stream.
    bool running() override;
    void changed() override;

    class LoopLock;

private:
    enum class Link { Connecting, Ready, Failed };

    void connect(const LoopLock&);
    void dropContext(const LoopLock&);
    void scheduleReconnect(const LoopLock&);
    void waitForAnswer(LoopLock& lock, std::chrono::milliseconds limit);
    void asked(const LoopLock&);
    void heard(const LoopLock&);
    std::chrono::steady_clock::time_point givenUpAt(const LoopLock&) const;
    bool serverSilent(const LoopLock&) const;
    void listSinks(const LoopLock&);
    bool sinkListed(const LoopLock&) const;
    void startStream(const LoopLock&);
    void streamLost(const LoopLock&);
    void renderQueue(const LoopLock&, std::size_t frames);
    void noteSound(const LoopLock&, std::uint64_t at, std::size_t frames);
    void restIfSilent(const LoopLock&);
    void askRestIndex(const LoopLock&);
    void wake(const LoopLock&, std::int64_t start);
    bool changePending(const LoopLock&);
    std::int64_t overwriteQueue(const LoopLock&);
    void askTiming(const LoopLock&);
    std::int64_t readFrameNow(const LoopLock&) const;
    std::int64_t playFrameNow(const LoopLock&) const;
    std::int64_t sinkAheadFrames(const LoopLock&) const;
    std::chrono::microseconds overwriteMargin(const LoopLock&) const;
    void scheduleRewrite(const LoopLock&);
    std::optional<std::chrono::microseconds>
    fadeReadAt(LoopLock& lock, std::int64_t frame, std::chrono::steady_clock::time_point until);
    void closeStream(const LoopLock&);
    bool waitUntil(LoopLock& lock, std::chrono::steady_clock::time_point until);
    pa_time_event* newTimer(const LoopLock&, pa_time_event_cb_t callback);
    void startTimer(const LoopLock&, pa_time_event* timer, std::chrono::microseconds in);

    static void onContextState(pa_context* context, void* self);
    static void onSubscription(pa_context* context, pa_subscription_event_type_t type,
                               std::uint32_t index, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void onTiming(pa_stream* stream, int success, void* self);
    static void onWake(pa_mainloop_api* api, pa_io_event* event, int fd, pa_io_event_flags_t flags,
                       void* self);
    static void onReconnectTimer(pa_mainloop_api* api, pa_time_event* event, const timeval* tv,
                                 void* self);
    static void onRewriteTimer(pa_mainloop_api* api, pa_time_event* event, const timeval* tv,
                               void* self);
    static void onTimingTimer(pa_mainloop_api* api, pa_time_event* event, const timeval* tv,
                              void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    // Signalled on the main loop's thread whenever something an API call may wait for happened.
    std::condition_variable_any answered_;
    pa_context* context_ = nullptr;
    Link link_ = Link::Failed;
    std::chrono::steady_clock::time_point connectedAt_; // when the last connection began
    std::chrono::milliseconds backoff_;                 // before the next attempt
    pa_time_event* reconnect_ = nullptr;
    // When the last message came from the server, and when the first question since then was
    // asked: a server that keeps a question waiting for far longer than it took to answer lately
    // does not answer (it is stopped, or hung), and no call waits for it any more.
    std::chrono::steady_clock::time_point heardAt_;
    std::chrono::steady_clock::time_point askedAt_;
    bool listing_ = false; // a sink listing is under way
    bool relist_ = false;  // sinks came or went meanwhile: list again when it ends
    bool listed_ = false;  // the list has been read since the last connect
    std::vector<OutputDevice> sinks_;
    std::vector<OutputDevice> pendingSinks_;

    int wakeFd_ = -1;
    pa_io_event* wake_ = nullptr;
    pa_time_event* rewrite_ = nullptr;
    bool rewritePending_ = false;
    // What open() asked for: kept while open, so that a lost stream can be made again.
    bool open_ = false;
    std::optional<std::string> device_;
    AudioRenderer* renderer_ = nullptr;
    unsigned rate_ = 0;
    pa_stream* stream_ = nullptr;
    std::int64_t streamBase_ = 0; // the mix frame at the stream's index 0
    std::size_t queueFrames_ = 0; // the server's target queue
    bool priorityAsked_ = false;  // the main loop's thread has asked for real-time priority
    std::vector<float> buffer_;
    // The frame the server read next when it last asked for sound, and when that was (mix frames).
    std::int64_t readFrame_ = 0;
    std::chrono::steady_clock::time_point readTime_;
    // The frame the server read when it last answered where it reads, and when that was.
    std::int64_t timedReadFrame_ = 0;
    std::chrono::steady_clock::time_point timedReadTime_;
    // The frame the sink played at that moment, once an answer has said.
    std::int64_t timedPlayFrame_ = 0;
    bool playKnown_ = false;
    // Whether the sink has begun to take sound from the stream, as the last answer said. Until it
    // has, the read index stands still, and the sink's latency is that of what it holds of other
    // sounds: a sink the server has just made plays out up to 2 s it rendered before the stream
    // came. The question is then asked again every kUnplayedPoll.
    bool streamPlayed_ = false;
    pa_time_event* timing_ = nullptr;
    bool timingAsked_ = false; // a question of where the server reads is open
    timeval timingAskedAt_{};  // when it was asked, on the wall clock
    // How long the last questions waited for the server to take them in.
    std::array<std::chrono::microseconds, 64> serverDelays_{};
    std::size_t nextDelay_ = 0;
    // How far ahead of its read index the sink has taken sound: the largest of what the server
    // said over the current second and the one before.
    std::chrono::microseconds sinkAhead_{0};
    std::chrono::microseconds sinkAheadBefore_{0};
    std::chrono::steady_clock::time_point sinkAheadSince_;
    // The mix frame after the last one with sound in what has been rendered for the queue.
    std::uint64_t soundUntil_ = 0;
    // The stream is corked after a silence; once an answer asked after the cork has said where
    // the resting stream reads (restQuestion_ is that question), restIndexKnown_, and readFrame_
    // holds it.
    bool resting_ = false;
    bool restQuestion_ = false;
    bool restIndexKnown_ = false;
    // The stream was uncorked and the sink has not yet said it plays it.
    bool waking_ = false;
};

} // namespace audiolib
