// Hand-off latency: from the play call returning to the stream's first frame leaving the mixer,
// on the real PulseAudio output, where a start renders the queue again at once (run it against a
// sound server: bench/audiolib/run.sh starts one).
//
//     bench_handoff CLIP.mp3

#include "audiolib/decoded_stream.h"
#include "audiolib/mixer.h"
#include "audiolib/pulse_backend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Between the output and the mixer: stamps the time the first buffer with sound leaves.
class StampingRenderer : public audiolib::AudioRenderer {
public:
    explicit StampingRenderer(audiolib::Mixer& mixer)
        : mixer_(mixer) {}
    void render(float* out, std::size_t frames) override {
        mixer_.render(out, frames);
        if (!stamped && std::any_of(out, out + 2 * frames, [](float v) { return v != 0; })) {
            left = Clock::now();
            stamped = true;
        }
    }
    std::uint64_t position() const override { return mixer_.position(); }
    std::uint64_t rewindLimit() const override { return mixer_.rewindLimit(); }
    void rewindTo(std::uint64_t frame) override { mixer_.rewindTo(frame); }

    std::atomic<bool> stamped{false};
    Clock::time_point left; // written before `stamped`, read after it

private:
    audiolib::Mixer& mixer_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_handoff CLIP.mp3\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> clip{std::istreambuf_iterator<char>(in), {}};
    audiolib::ResamplerPool resamplers;
    audiolib::Mixer mixer(44100);
    StampingRenderer renderer(mixer);
    audiolib::PulseBackend output;
    if (!output.available() || !output.open(nullptr, 44100, renderer)) {
        std::fprintf(stderr, "no output device\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> latencies;
    for (int run = 0; run < 200; ++run) {
        renderer.stamped = false;
        const auto handle = mixer.add(audiolib::DecodedStream::fromMemory(clip, 44100, resamplers));
        mixer.play(handle, true);
        output.changed();
        const auto returned = Clock::now();
        while (!renderer.stamped) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        latencies.push_back(
            std::chrono::duration<double, std::milli>(renderer.left - returned).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + run % 7));
        mixer.remove(handle);
        output.changed();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    output.close(std::chrono::milliseconds(0));
    std::sort(latencies.begin(), latencies.end());
    std::printf("hand-off latency, %zu plays: median %.3f ms   95th %.3f ms   "
                "max %.3f ms\n",
                latencies.size(), latencies[latencies.size() / 2],
                latencies[latencies.size() * 95 / 100], latencies.back());
    return 0;
}
