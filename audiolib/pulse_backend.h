#pragma once

// Locking rules of the PulseAudio output: those of OutputSession, whose loop is libpulse's
// threaded main loop (every callback runs on its thread with its lock held), and:
// 1. changed() only bumps an eventfd; the main loop wakes on it and renders the queue again.
// 2. The renderer's own locks are taken only inside render() and rewindTo(), on the main loop's
//    thread, under the main loop's lock.

#include "audiolib/output_session.h"
#include "audiolib/socket_watch.h"

#include <chrono>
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
// Once open, the output stays open until close() whatever the server does (see OutputSession):
// while the server or its chosen sink is not there, at the open or later, the output is silent,
// and it plays on that sink (or the default, for the default) as soon as it is there. It never
// moves to another sink than the one opened.
class PulseBackend : public OutputSession {
public:
    // Starts the main loop and connects to the server; returns at once.
    PulseBackend();
    ~PulseBackend() override;

    // Whether this output should be used: a server answered within a short wait, or none did yet
    // but one is to be expected (a sound server is installed and SDL's output was not asked for
    // by SDL_AUDIODRIVER), as when the desktop starts its server after the programs of its
    // autostart; the output then starts once the server appears.
    bool available();

    std::string driver() override { return "pulseaudio"; }
    void changed() override;

protected:
    void lockLoop() override { pa_threaded_mainloop_lock(loop_); }
    void unlockLoop() override { pa_threaded_mainloop_unlock(loop_); }
    void setTimer(const Lock&, Clock::time_point at) override;
    bool connect(const Lock&) override;
    void disconnect(const Lock&) override;
    bool makeStream(const Lock&, const Request& request) override;
    void dropStream(const Lock&) override;
    bool fadeOut(Lock& lock) override;
    std::optional<Clock::duration> fadeTaken(Lock& lock, Clock::time_point until) override;

private:
    void listSinks(const Lock&);
    void renderQueue(const Lock&, std::size_t frames);
    void restIfSilent(const Lock&);
    void askRestIndex(const Lock&);
    void wake(const Lock&, std::int64_t start);
    bool changePending(const Lock&);
    std::int64_t overwriteQueue(const Lock&);
    void askTiming(const Lock&);
    std::int64_t readFrameNow(const Lock&) const;
    std::int64_t playFrameNow(const Lock&) const;
    std::int64_t sinkAheadFrames(const Lock&) const;
    std::chrono::microseconds overwriteMargin(const Lock&) const;
    void scheduleRewrite(const Lock&);
    std::optional<std::chrono::microseconds> fadeReadAt(Lock& lock, std::int64_t frame,
                                                        Clock::time_point until);
    pa_time_event* newTimer(const Lock&, pa_time_event_cb_t callback);
    void startTimer(const Lock&, pa_time_event* timer, std::chrono::microseconds in);

    static void onContextState(pa_context* context, void* self);
    static void onSubscription(pa_context* context, pa_subscription_event_type_t type,
                               std::uint32_t index, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void onTiming(pa_stream* stream, int success, void* self);
    static void onWake(pa_mainloop_api* api, pa_io_event* event, int fd, pa_io_event_flags_t flags,
                       void* self);
    static void onSocketChange(pa_mainloop_api* api, pa_io_event* event, int fd,
                               pa_io_event_flags_t flags, void* self);
    static void onSessionTimer(pa_mainloop_api* api, pa_time_event* event, const timeval* tv,
                               void* self);
    static void onRewriteTimer(pa_mainloop_api* api, pa_time_event* event, const timeval* tv,
                               void* self);
    static void onTimingTimer(pa_mainloop_api* api, pa_time_event* event, const timeval* tv,
                              void* self);

    // The connection.
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_time_event* sessionTimer_ = nullptr;
    SocketWatch socketWatch_; // while not connected: for the server's socket to be made again
    pa_io_event* socketChange_ = nullptr;
    bool listing_ = false; // a sink listing is under way
    bool relist_ = false;  // sinks came or went meanwhile: list again when it ends
    std::vector<OutputDevice> pendingSinks_;
    int wakeFd_ = -1;
    pa_io_event* wake_ = nullptr;
    pa_time_event* rewrite_ = nullptr;
    bool rewritePending_ = false;
    bool priorityAsked_ = false; // the main loop's thread has asked for real-time priority

    // The stream, and what it plays.
    pa_stream* stream_ = nullptr;
    AudioRenderer* renderer_ = nullptr;
    unsigned rate_ = 0;
    std::int64_t streamBase_ = 0; // the mix frame at the stream's index 0
    std::size_t queueFrames_ = 0; // the server's target queue
    std::vector<float> buffer_;
    std::int64_t fadeEnd_ = 0; // the mix frame after the fade-out of a close

    // Its timing. The frame the server read next when it last asked for sound, and when that was
    // (mix frames).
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
    // How far ahead of its read index the sink has taken sound: the largest of what the server
    // said over the current second and the one before.
    std::chrono::microseconds sinkAhead_{0};
    std::chrono::microseconds sinkAheadBefore_{0};
    std::chrono::steady_clock::time_point sinkAheadSince_;
    // Once the stream rests (corked after a silence) and an answer asked after the cork has said
    // where it reads (restQuestion_ is that question), restIndexKnown_, and readFrame_ holds it.
    bool restQuestion_ = false;
    bool restIndexKnown_ = false;
    // The stream was uncorked and the sink has not yet said it plays it.
    bool waking_ = false;
};

} // namespace audiolib
