// Hand-off latency: from the play call returning to the stream's first frame leaving the mixer,
// on the real SDL output (run it against a sound server: bench/audiolib/run.sh starts one).
// Prints the buffer SDL gave, its period, and the latencies next to it.
//
//     bench_handoff CLIP.mp3

#include "audiolib/decoded_stream.h"
#include "audiolib/mixer.h"
#include "audiolib/sdl_backend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The stream, telling when the mixer first pulls from it.
class WatchedSource : public audiolib::SampleSource {
public:
    WatchedSource(std::unique_ptr<audiolib::SampleSource> inner, std::atomic<bool>& pulled)
        : inner_(std::move(inner))
        , pulled_(pulled) {}
    std::size_t pull(float* out, std::size_t frames) override {
        pulled_ = true;
        return inner_->pull(out, frames);
    }
    void rewind() override { inner_->rewind(); }

private:
    std::unique_ptr<audiolib::SampleSource> inner_;
    std::atomic<bool>& pulled_;
};

// Between the output and the mixer: stamps the time the buffer holding the first frame leaves.
class StampingRenderer : public audiolib::AudioRenderer {
public:
    explicit StampingRenderer(audiolib::Mixer& mixer)
        : mixer_(mixer) {}
    void render(float* out, std::size_t frames) override {
        mixer_.render(out, frames);
        if (pulled && !stamped) {
            left = Clock::now();
            stamped = true;
        }
    }
    std::atomic<bool> pulled{false};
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
    audiolib::SdlBackend output;
    if (!output.open(nullptr, 44100, renderer)) {
        std::fprintf(stderr, "no output device\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> latencies;
    for (int run = 0; run < 200; ++run) {
        renderer.pulled = false;
        renderer.stamped = false;
        auto stream = audiolib::DecodedStream::fromMemory(clip, 44100, resamplers);
        const auto handle =
            mixer.add(std::make_unique<WatchedSource>(std::move(stream), renderer.pulled));
        mixer.play(handle, true);
        const auto returned = Clock::now();
        while (!renderer.stamped) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        latencies.push_back(
            std::chrono::duration<double, std::milli>(renderer.left - returned).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + run % 7));
        mixer.remove(handle);
    }
    output.close();
    std::sort(latencies.begin(), latencies.end());
    const double period = output.bufferFrames() * 1000.0 / 44100.0;
    std::printf("hand-off latency, %zu plays: buffer SDL gave %u frames = %.2f ms period\n",
                latencies.size(), output.bufferFrames(), period);
    std::printf("  median %.2f ms   95th %.2f ms   max %.2f ms   (within one period: %.0f%%)\n",
                latencies[latencies.size() / 2], latencies[latencies.size() * 95 / 100],
                latencies.back(),
                100.0 *
                    static_cast<double>(std::count_if(latencies.begin(), latencies.end(),
                                                      [&](double l) { return l <= period; })) /
                    static_cast<double>(latencies.size()));
    return 0;
}
