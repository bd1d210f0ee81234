#pragma once

// A sink's monitor recorded natively on PipeWire: a capture stream on the sink's output, run by
// the graph in the same cycles as the sink, at 48 kHz float stereo (the graph's own rate and
// format, so nothing is resampled or queued in between). Each buffer is stamped with the
// monotonic clock the moment its process call starts on the stream's real-time data thread: a
// sample's time is when the graph handed it over, never earlier than the server produced it.
//
// Unlike a recording through PulseAudio's protocol (pipewire-pulse hands a recording to its
// client only in fragments of at least 256 frames at 48 kHz, two graph cycles of 128), a
// buffer here is one graph cycle, delivered as the cycle runs.

#include <atomic>
#include <cstddef>
#include <functional>
#include <pipewire/pipewire.h>
#include <string>

namespace bench {

class PipeWireRecording {
public:
    // Called on the data thread for each buffer: its samples (interleaved stereo), its frames
    // and the time its process call started (nowNs()).
    using OnBuffer = std::function<void(const float* samples, std::size_t frames, long long atNs)>;

    // The graph cycle the stream asks for, in frames at 48 kHz: no shorter than the board's, so
    // that the recording never shortens the graph's cycle it measures.
    static constexpr unsigned kCycleFrames = 128;
    static constexpr unsigned kRate = 48000;

    // Records the output of the sink named SINK (its node name). Ends the process with 1 when no
    // PipeWire server answers or the stream is not recording within 5 s, and later when the
    // stream fails.
    PipeWireRecording(const std::string& sink, const char* client, OnBuffer onBuffer);
    ~PipeWireRecording();
    PipeWireRecording(const PipeWireRecording&) = delete;
    PipeWireRecording& operator=(const PipeWireRecording&) = delete;

private:
    static void onProcess(void* self);
    static void onState(void* self, pw_stream_state old, pw_stream_state state, const char* error);

    OnBuffer onBuffer_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    std::atomic<pw_stream_state> state_{PW_STREAM_STATE_CONNECTING};
};

} // namespace bench
