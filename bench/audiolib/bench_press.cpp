// What one press costs, as the board makes it (stop and free the stream heard, create the new one
// over the clip's bytes, play it from the start, set its volume):
//
//   cpu      CPU time of the five calls on the calling thread, per press, over every clip of the
//            board, each pressed 300 ms after the one before; on the pull output, so that
//            nothing but the calls is timed (the output thread's share is not the caller's).
//   output   on the real PulseAudio output (run it against a sound server: bench/audiolib/run.sh
//            starts one), 20 presses of one clip 300 ms apart: change notices the calls send,
//            rewrites of the server's queue (the mix taken back and rendered again) and frames
//            rendered, beside the frames real time asks for.
//
//     bench_press [cpu [ROUNDS]]
//     bench_press output CLIP.mp3 [PRESSES]

#include "assets/clip_catalogue.h"
#include "audiolib/audio_engine.h"
#include "audiolib/bass.h"
#include "audiolib/pull_backend.h"
#include "audiolib/pulse_backend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace {

double threadCpuMicroseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

// The five calls of a press; `cpu`, where given, gets each call's CPU time.
struct Press {
    audiolib::AudioEngine& engine;
    std::uint32_t current = 0;
    void operator()(const void* bytes, std::size_t length, std::vector<double>* cpu = nullptr) {
        double t = cpu ? threadCpuMicroseconds() : 0;
        const auto lap = [&] {
            if (cpu) {
                const double now = threadCpuMicroseconds();
                cpu->push_back(now - t);
                t = now;
            }
        };
        engine.stop(current);
        lap();
        engine.freeStream(current);
        lap();
        current = engine.createStream(true, bytes, 0, length);
        lap();
        engine.play(current, true);
        lap();
        engine.setAttribute(current, BASS_ATTRIBUTE_VOLUME, 0.5f);
        lap();
    }
};

int cpu(int rounds) {
    audiolib::PullBackend output({});
    audiolib::AudioEngine engine(output);
    engine.init(1, 44100);
    Press press{engine};
    std::vector<double> all;
    std::vector<double> calls[5];
    for (int r = 0; r < rounds; ++r) {
        for (const ClipEntry& e : ClipCatalogue()) {
            if (e.button == 41) {
                continue; // plays 按钮28's clip
            }
            const auto bytes = e.clip.bytes();
            std::vector<double> each;
            const double start = threadCpuMicroseconds();
            press(bytes.data(), bytes.size(), &each);
            all.push_back(threadCpuMicroseconds() - start);
            for (std::size_t c = 0; c < each.size(); ++c) {
                calls[c].push_back(each[c]);
            }
            output.pull(44100 * 3 / 10); // 300 ms of sound before the next press
        }
    }
    engine.free();
    std::printf("press cpu over %zu presses (%d rounds of the board's clips, 300 ms apart): "
                "median %.0f us, p90 %.0f us, max %.0f us (target <= 300 us)\n",
                all.size(), rounds, percentile(all, 0.5), percentile(all, 0.9),
                percentile(all, 1.0));
    const char* names[] = {"stop", "free", "create", "play", "volume"};
    for (int c = 0; c < 5; ++c) {
        std::printf("  %-6s median %5.0f us, p90 %5.0f us, max %5.0f us\n", names[c],
                    percentile(calls[c], 0.5), percentile(calls[c], 0.9),
                    percentile(calls[c], 1.0));
    }
    return 0;
}

// Between the output and the mixer: counts frames rendered and rewrites.
class CountingRenderer : public audiolib::AudioRenderer {
public:
    explicit CountingRenderer(audiolib::AudioRenderer& mixer)
        : mixer_(mixer) {}
    void render(float* out, std::size_t frames) override {
        mixer_.render(out, frames);
        rendered += frames;
    }
    std::uint64_t position() const override { return mixer_.position(); }
    std::uint64_t rewindLimit() const override { return mixer_.rewindLimit(); }
    void rewindTo(std::uint64_t frame) override {
        if (frame < mixer_.position()) {
            ++rewrites;
        }
        mixer_.rewindTo(frame);
    }
    std::atomic<std::uint64_t> rendered{0};
    std::atomic<int> rewrites{0};

private:
    audiolib::AudioRenderer& mixer_;
};

// The real backend, with the engine's notices counted and its renderer wrapped.
class CountingBackend : public audiolib::OutputBackend {
public:
    std::string driver() override { return pulse_.driver(); }
    std::vector<audiolib::OutputDevice> devices() override { return pulse_.devices(); }
    bool open(const std::string* device, unsigned rate, audiolib::AudioRenderer& r) override {
        renderer_ = std::make_unique<CountingRenderer>(r);
        return pulse_.available() && pulse_.open(device, rate, *renderer_);
    }
    void close(std::chrono::milliseconds limit) override { pulse_.close(limit); }
    bool running() override { return pulse_.running(); }
    void changed() override {
        ++notices;
        pulse_.changed();
    }
    CountingRenderer& renderer() { return *renderer_; }
    std::atomic<int> notices{0};

private:
    audiolib::PulseBackend pulse_;
    std::unique_ptr<CountingRenderer> renderer_;
};

int output(const char* path, int presses) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> clip{std::istreambuf_iterator<char>(in), {}};
    CountingBackend backend;
    audiolib::AudioEngine engine(backend);
    if (!engine.init(1, 44100)) {
        std::fprintf(stderr, "no output device\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the queue fills
    constexpr auto kGap = std::chrono::milliseconds(300);
    Press press{engine};
    std::vector<double> notices, rewrites, extraMs;
    for (int p = 0; p < presses; ++p) {
        const int n0 = backend.notices, w0 = backend.renderer().rewrites;
        const std::uint64_t f0 = backend.renderer().rendered;
        const auto t0 = std::chrono::steady_clock::now();
        press(clip.data(), clip.size());
        std::this_thread::sleep_until(t0 + kGap);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        notices.push_back(backend.notices - n0);
        rewrites.push_back(backend.renderer().rewrites - w0);
        const double rendered = static_cast<double>(backend.renderer().rendered - f0);
        extraMs.push_back((rendered - seconds * 44100) * 1000 / 44100);
    }
    engine.free();
    std::printf("%d presses of %s, %lld ms apart, on the PulseAudio output:\n", presses, path,
                static_cast<long long>(kGap.count()));
    std::printf("  notices per press: median %.0f, max %.0f\n", percentile(notices, 0.5),
                percentile(notices, 1.0));
    std::printf("  rewrites per press: median %.0f, max %.0f (target: median 1, max 2)\n",
                percentile(rewrites, 0.5), percentile(rewrites, 1.0));
    std::printf("  rendered beyond real time per press: median %.0f ms, max %.0f ms\n",
                percentile(extraMs, 0.5), percentile(extraMs, 1.0));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 1 || std::strcmp(argv[1], "cpu") == 0) {
        return cpu(argc >= 3 ? std::max(1, std::atoi(argv[2])) : 5);
    }
    if (argc >= 3 && std::strcmp(argv[1], "output") == 0) {
        return output(argv[2], argc >= 4 ? std::max(1, std::atoi(argv[3])) : 20);
    }
    std::fprintf(stderr, "usage: bench_press cpu [ROUNDS] | bench_press output CLIP.mp3 [N]\n");
    return 2;
}
