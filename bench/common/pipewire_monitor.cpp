/*
 * Records a sink through a PipeWire capture stream and hands each buffer, with its time, to a
 * callback. The constructor connects and then waits on the thread loop until onState reports that
 * the stream is running; from then on onProcess delivers the buffers. Calls on the stream from
 * outside the loop's thread are made with the loop locked.
 */
#include "bench/common/pipewire_monitor.h"

#include "audiolib/pipewire_stream.h"
#include "bench/common/clock.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace bench {

PipeWireRecording::PipeWireRecording(const std::string& sink, const char* client, OnBuffer onBuffer)
    : onBuffer_(std::move(onBuffer)) {
    // Static because the listener keeps a pointer to this table, which must outlive every stream.
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &PipeWireRecording::onState;
        e.process = &PipeWireRecording::onProcess;
        return e;
    }();
    pw_init(nullptr, nullptr);
    loop_ = pw_thread_loop_new(client, nullptr);
    // The real-time variant of the client's settings: the data thread that stamps the buffers
    // runs at real-time priority where the system allows it.
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_),
                              pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (!context_) {
        std::fprintf(stderr, "%s: no PipeWire context\n", client);
        std::exit(1);
    }
    // Locked before the loop starts, so that no state change is handled until the wait below lets
    // go of the lock.
    pw_thread_loop_lock(loop_);
    pw_thread_loop_start(loop_);
    core_ = pw_context_connect(context_, nullptr, 0);
    if (!core_) {
        std::fprintf(stderr, "%s: no PipeWire server answers\n", client);
        std::exit(1);
    }
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
        "Production", PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_TARGET_OBJECT, sink.c_str(),
        PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
    // Asks for 128/48000, a cycle of about 2.7 ms.
    pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%u/%u", kCycleFrames, kRate);
    stream_ = pw_stream_new(core_, client, props);
    pw_stream_add_listener(stream_, &listener_, &events, this);

    if (audiolib::connectStereoStream(stream_, PW_DIRECTION_INPUT, SPA_AUDIO_FORMAT_F32, kRate) <
        0) {
        std::fprintf(stderr, "%s: cannot record %s\n", client, sink.c_str());
        std::exit(1);
    }
    const long long deadline = nowNs() + 5'000'000'000LL;
    // The wait releases the lock, which lets onState run and signal. Each wait lasts at most 100
    // ms, so the 5 s deadline is checked even when no signal comes.
    while (state_ != PW_STREAM_STATE_STREAMING && nowNs() < deadline) {
        timespec until{};
        pw_thread_loop_get_time(loop_, &until, 100'000'000);
        pw_thread_loop_timed_wait_full(loop_, &until);
    }
    pw_thread_loop_unlock(loop_);
    if (state_ != PW_STREAM_STATE_STREAMING) {
        std::fprintf(stderr, "%s: the recording of %s did not start\n", client, sink.c_str());
        std::exit(1);
    }
}

PipeWireRecording::~PipeWireRecording() {
    pw_thread_loop_lock(loop_);
    // The listener goes first: destroying a running stream makes it unconnected, which onState
    // would take for a failure and end the process.
    spa_hook_remove(&listener_);
    pw_stream_destroy(stream_);
    pw_core_disconnect(core_);
    pw_thread_loop_unlock(loop_);
    // Stopping joins the loop's thread, so the lock must be released before it; otherwise that
    // thread could wait for the lock forever.
    pw_thread_loop_stop(loop_);
    pw_context_destroy(context_);
    pw_thread_loop_destroy(loop_);
}

void PipeWireRecording::onProcess(void* self) {
    // Stamped before anything else, so that the time spent on the buffer is not counted as
    // latency.
    const long long atNs = nowNs();
    auto& r = *static_cast<PipeWireRecording*>(self);
    pw_buffer* buffer = pw_stream_dequeue_buffer(r.stream_);
    if (!buffer) {
        return;
    }
    std::uint32_t size = 0;
    if (const std::uint8_t* bytes = audiolib::chunkBytes(buffer, size)) {
        // A frame is two floats, 8 bytes: 1024 bytes are 128 frames.
        r.onBuffer_(reinterpret_cast<const float*>(bytes), size / (2 * sizeof(float)), atNs);
    }
    // Given back even when it held no data, or the stream would run out of buffers.
    pw_stream_queue_buffer(r.stream_, buffer);
}

void PipeWireRecording::onState(void* self, pw_stream_state, pw_stream_state state,
                                const char* error) {
    auto& r = *static_cast<PipeWireRecording*>(self);
    const bool wasStreaming = r.state_ == PW_STREAM_STATE_STREAMING;
    r.state_ = state;
    // Unconnected counts as a failure only after streaming; before that, the constructor's
    // deadline decides.
    if (state == PW_STREAM_STATE_ERROR || (wasStreaming && state == PW_STREAM_STATE_UNCONNECTED)) {
        std::fprintf(stderr, "the recording failed: %s\n", error ? error : "unlinked");
        std::fflush(stderr);
        // Ends the process without running destructors or exit handlers, since this is called from
        // within the loop that a normal clean-up would have to stop.
        std::_Exit(1);
    }
    // Wakes the constructor's wait, which then looks at state_ again.
    pw_thread_loop_signal(r.loop_, false);
}

} // namespace bench
