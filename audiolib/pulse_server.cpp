/*
 * Asks a PulseAudio-protocol server for its name on a private main loop that the calling thread
 * runs itself. whichPulseServer() connects and turns the loop, onState() sends the question once
 * the context is ready, and onServerInfo() stores the answer. They share one Asking on the
 * caller's stack, whose done flag ends the wait.
 */
#include "audiolib/pulse_server.h"

#include <cstring>
#include <pulse/pulseaudio.h>

namespace audiolib {
namespace {

struct Asking {
    PulseServer answer = PulseServer::None;
    bool done = false;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* data) {
    auto& asking = *static_cast<Asking*>(data);
    if (info && info->server_name) {
        // pipewire-pulse calls itself "PulseAudio (on PipeWire x.y.z)".
        asking.answer = std::strstr(info->server_name, "PipeWire") ? PulseServer::PipeWire
                                                                   : PulseServer::PulseAudio;
    }
    asking.done = true;
}

void onState(pa_context* context, void* data) {
    auto& asking = *static_cast<Asking*>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        // The unref gives up only our reference; the context keeps the request running until its
        // callback.
        if (pa_operation* op = pa_context_get_server_info(context, &onServerInfo, data)) {
            pa_operation_unref(op);
        } else {
            asking.done = true;
        }
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        asking.done = true;
        break;
    default:
        break;
    }
}

} // namespace

PulseServer whichPulseServer(std::chrono::milliseconds wait) {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) {
        return PulseServer::None;
    }
    Asking asking;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Sound board");
    if (context) {
        pa_context_set_state_callback(context, &onState, &asking);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            asking.done = true;
        }
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (!asking.done) {
            // Worked out anew on each pass so that events don't extend the wait: with 300 ms asked
            // and 100 ms gone, the poll gets 200000 µs. A negative timeout could block without
            // limit, hence the check first.
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 ||
                pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 ||
                pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
                break;
            }
        }
        // Cleared first, since disconnecting changes the state and would call onState() again.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return asking.answer;
}

} // namespace audiolib
