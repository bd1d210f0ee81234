// Trigger to sound through the library's output on this system (PulseAudio on Linux, WASAPI on
// Windows): the output runs with silence, then a 1 kHz tone is switched on TRIGGERS times, each
// for 300 ms with 700 ms of silence after it, as a start of a clip is. Prints each trigger's wall
// time ("trigger MICROSECONDS", the system clock) for trigger_to_sound.sh, which times the
// tone's arrival on the sink's monitor, and at the end the output's queue.
//
//     bench_trigger_tone TRIGGERS

#include "audiolib/output_backend.h"
#ifdef _WIN32
#include "audiolib/wasapi_backend.h"
#else
#include "audiolib/pulse_backend.h"
#endif

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr unsigned kRate = 44100;

// Silence, or the tone while switched on. Its sound depends on the frame alone, so an output that
// renders its queue again after a change gets the same samples.
class SwitchedTone : public audiolib::AudioRenderer {
public:
    void render(float* out, std::size_t frames) override {
        const bool on = on_.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < frames; ++i, ++frame_) {
            const double phase = 2 * 3.14159265358979 * 1000.0 * double(frame_) / kRate;
            out[2 * i] = out[2 * i + 1] = on ? 0.25f * static_cast<float>(std::sin(phase)) : 0;
        }
    }
    std::uint64_t position() const override { return frame_; }
    std::uint64_t rewindLimit() const override { return 0; }
    void rewindTo(std::uint64_t frame) override { frame_ = frame; }

    void set(bool on) { on_.store(on, std::memory_order_release); }

private:
    std::atomic<bool> on_{false};
    std::uint64_t frame_ = 0;
};

long long wallMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

int main(int argc, char** argv) {
    const int triggers = argc > 1 ? std::atoi(argv[1]) : 10;
#ifdef _WIN32
    audiolib::WasapiBackend backend;
#else
    audiolib::PulseBackend backend;
#endif
    SwitchedTone tone;
    if (!backend.available() || !backend.open(nullptr, kRate, tone)) {
        std::fprintf(stderr, "no output\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (int i = 0; i < triggers; ++i) {
        std::printf("trigger %lld\n", wallMicroseconds());
        std::fflush(stdout);
        tone.set(true);
        backend.changed();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        tone.set(false);
        backend.changed();
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
#ifdef _WIN32
    std::printf("queue %zu frames, period %zu frames\n", backend.queueFrames(),
                backend.periodFrames());
#endif
    backend.close(std::chrono::milliseconds(50));
    return 0;
}
