// Trigger to first sound through the built library after its output has rested, beside presses
// that find it awake, on one sink of a PulseAudio server:
//   - "rested, sink idle": the library's stream is corked and the sink has nothing else to play,
//     but the server has not suspended it yet;
//   - "rested, sink suspended": the server has suspended the idle sink (module-suspend-on-idle);
//   - "awake": a press 300 ms after the last sound was heard.
// Each round waits for each state by asking the server (never by the clock alone), then presses.
//
//   idle_rest_probe LIBRARY CLIP.mp3 SINK ROUNDS [awake]
//
// With "awake", only the awake presses (4 a round): for a library whose output never rests.
// The monitor of SINK is recorded in 64-frame fragments stamped with the monotonic clock as they
// arrive at real-time priority, as in bench/common/monitor.cpp, but with a stream that does not
// keep the sink from being suspended (so the recording does not hold the sink awake, as a user's
// own playback would not); a press's latency is the first fragment holding a sample above -40 dB
// minus the stamp taken just before BASS_ChannelPlay. Each sound is stopped once heard.

#include "audiolib/bass.h"
#include "bench/common/clock.h"
#include "bench/common/latencies.h"
#include "bench/common/library_calls.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <string>
#include <utility>
#include <vector>

using bench::nowMs;
using bench::sleepMs;

namespace {

constexpr std::int16_t kAudible = 328; // -40 dB of full scale
constexpr std::size_t kFragmentFrames = 64;

// The library's own client name on the server.
constexpr const char* kLibraryClient = "Sound board";

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "idle_rest_probe: %s\n", what);
    std::exit(1);
}

class Server {
public:
    explicit Server(std::string sink)
        : sink_(std::move(sink))
        , loop_(pa_threaded_mainloop_new()) {
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "idle_rest_probe");
        pa_context_set_state_callback(context_, &Server::signal, this);
        pa_threaded_mainloop_start(loop_);
        pa_threaded_mainloop_lock(loop_);
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
                fail("no sound server");
            }
            pa_threaded_mainloop_wait(loop_);
        }
        record();
        pa_threaded_mainloop_unlock(loop_);
    }
    ~Server() {
        pa_threaded_mainloop_stop(loop_);
        if (record_) {
            pa_stream_disconnect(record_);
            pa_stream_unref(record_);
        }
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_free(loop_);
    }

    // The sink's state and whether the library's stream on it is corked (false when it has none).
    struct State {
        pa_sink_state_t sink = PA_SINK_INVALID_STATE;
        bool corked = false;
    };
    State state() {
        pa_threaded_mainloop_lock(loop_);
        Query query{this, {}, PA_INVALID_INDEX, false};
        wait(pa_context_get_sink_info_by_name(
            context_, sink_.c_str(),
            [](pa_context*, const pa_sink_info* info, int last, void* q) {
                auto& query = *static_cast<Query*>(q);
                if (!last && info) {
                    query.state.sink = info->state;
                    query.sinkIndex = info->index;
                }
                if (last) {
                    query.done = true;
                    pa_threaded_mainloop_signal(query.server->loop_, 0);
                }
            },
            &query));
        query.done = false;
        wait(pa_context_get_sink_input_info_list(
            context_,
            [](pa_context*, const pa_sink_input_info* info, int last, void* q) {
                auto& query = *static_cast<Query*>(q);
                if (!last && info && info->sink == query.sinkIndex) {
                    const char* name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
                    if (name && std::strcmp(name, kLibraryClient) == 0) {
                        query.state.corked = info->corked != 0;
                    }
                }
                if (last) {
                    query.done = true;
                    pa_threaded_mainloop_signal(query.server->loop_, 0);
                }
            },
            &query));
        pa_threaded_mainloop_unlock(loop_);
        return query.state;
    }

    // Time of the first fragment at or after `since` that held sound; negative until there is.
    double firstSoundAfter(double since) {
        const std::lock_guard lock(timesLock_);
        const auto at = std::find_if(soundAt_.begin(), soundAt_.end(),
                                     [since](double t) { return t >= since; });
        return at == soundAt_.end() ? -1 : *at;
    }
    double lastSound() {
        const std::lock_guard lock(timesLock_);
        return soundAt_.empty() ? -1e12 : soundAt_.back();
    }

private:
    struct Query {
        Server* server;
        State state;
        std::uint32_t sinkIndex = PA_INVALID_INDEX;
        bool done = false;
    };

    static void signal(pa_context*, void* self) {
        pa_threaded_mainloop_signal(static_cast<Server*>(self)->loop_, 0);
    }
    // Under the lock: waits for the operation's last callback (Query::done is set there).
    void wait(pa_operation* op) {
        if (!op) {
            fail("the server refused a question");
        }
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            pa_threaded_mainloop_wait(loop_);
        }
        pa_operation_unref(op);
    }

    void record() {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
        record_ = pa_stream_new(context_, "monitor", &spec, nullptr);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = kFragmentFrames * 4;
        pa_stream_set_read_callback(record_, &Server::onRead, this);
        const std::string monitor = sink_ + ".monitor";
        if (pa_stream_connect_record(record_, monitor.c_str(), &attr,
                                     PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND) < 0) {
            fail("cannot record the monitor");
        }
    }
    static void onRead(pa_stream* stream, std::size_t, void* self) {
        auto& s = *static_cast<Server*>(self);
        const double at = nowMs();
        if (!s.realtime_) {
            // As bench/common/monitor.cpp's reads: stamped as soon as the data is there.
            s.realtime_ = true;
            sched_param param{};
            param.sched_priority = 10;
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        }
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0) {
            if (bytes == 0) {
                break;
            }
            if (data) {
                const auto* samples = static_cast<const std::int16_t*>(data);
                if (std::any_of(samples, samples + bytes / 2,
                                [](std::int16_t v) { return v > kAudible || v < -kAudible; })) {
                    const std::lock_guard lock(s.timesLock_);
                    s.soundAt_.push_back(at);
                }
            }
            pa_stream_drop(stream);
        }
    }

    std::string sink_;
    pa_threaded_mainloop* loop_;
    pa_context* context_ = nullptr;
    pa_stream* record_ = nullptr;
    bool realtime_ = false; // the main loop's thread has asked for real-time priority
    std::mutex timesLock_;
    std::vector<double> soundAt_;
};

const char* stateName(pa_sink_state_t state) {
    switch (state) {
    case PA_SINK_RUNNING:
        return "running";
    case PA_SINK_IDLE:
        return "idle";
    case PA_SINK_SUSPENDED:
        return "suspended";
    default:
        return "?";
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 && !(argc == 6 && std::strcmp(argv[5], "awake") == 0)) {
        std::fprintf(stderr, "usage: see the top of rest_probe.cpp\n");
        return 2;
    }
    const bench::LibraryCalls bass = bench::loadLibrary(argv[1]);
    const std::vector<char> clip = bench::readFile(argv[2]);
    const int rounds = std::atoi(argv[4]);
    const bool awakeOnly = argc == 6;
    Server server(argv[3]);
    if (!bass.init(1, 44100, 0, nullptr, nullptr)) {
        fail("no output");
    }
    const std::uint32_t stream = bass.create(1, clip.data(), 0, clip.size(), 0);
    std::vector<double> idle, suspended, awake;
    // Waits (at most a minute) until the library's stream rests and the sink is in `wanted`.
    // An idle sink is pressed on a second after the stream rested, as a user would at any time
    // of the rest rather than in the moment it begins.
    const auto waitForRest = [&](pa_sink_state_t wanted) {
        const double until = nowMs() + 60'000;
        double idleSince = -1;
        Server::State s;
        while (nowMs() < until) {
            s = server.state();
            if (s.corked && s.sink == wanted) {
                if (wanted != PA_SINK_IDLE) {
                    return true;
                }
                if (idleSince < 0) {
                    idleSince = nowMs();
                } else if (nowMs() - idleSince >= 1000) {
                    return true;
                }
            }
            if (s.sink == PA_SINK_SUSPENDED && wanted == PA_SINK_IDLE) {
                break; // missed it
            }
            sleepMs(20);
        }
        std::fprintf(stderr, "the output did not rest with the sink %s (corked %d, sink %s)\n",
                     stateName(wanted), s.corked, stateName(s.sink));
        return false;
    };
    const auto press = [&](std::vector<double>& into) {
        const double pressed = nowMs();
        bass.play(stream, 1);
        double heard = -1;
        while ((heard = server.firstSoundAfter(pressed)) < 0 && nowMs() - pressed < 3000) {
            sleepMs(1);
        }
        bass.stop(stream);
        if (heard < 0) {
            std::fprintf(stderr, "a press was not heard within 3 s\n");
            into.push_back(3000);
            return;
        }
        into.push_back(heard - pressed);
    };
    const auto awakePresses = [&] {
        for (int i = 0; i < 2; ++i) {
            while (nowMs() - server.lastSound() < 300) {
                sleepMs(10);
            }
            if (!awakeOnly && server.state().corked) {
                std::fprintf(stderr, "the output rested 300 ms after a sound\n");
            }
            press(awake);
        }
    };
    std::vector<double> first;
    press(first); // wakes the sink from however the server left it
    for (int round = 0; round < rounds; ++round) {
        if (awakeOnly) {
            awakePresses();
            awakePresses();
            continue;
        }
        if (waitForRest(PA_SINK_IDLE)) {
            press(idle);
        }
        awakePresses();
        if (waitForRest(PA_SINK_SUSPENDED)) {
            press(suspended);
        }
        awakePresses();
    }
    bass.close();
    for (const auto& [name, latencies] :
         {std::pair{"rested, sink idle", &idle}, std::pair{"rested, sink suspended", &suspended},
          std::pair{"awake (300 ms apart)", &awake}}) {
        if (!latencies->empty()) {
            bench::printLatencies(name, 26, *latencies);
        }
    }
    const double base = bench::percentile(awake, 0.5);
    if (base > 0 && !idle.empty() && !suspended.empty()) {
        std::printf("median beside awake: idle %.2f x, suspended %.2f x\n",
                    bench::percentile(idle, 0.5) / base, bench::percentile(suspended, 0.5) / base);
    }
    return 0;
}
