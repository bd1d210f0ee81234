// Stream creation over every clip, the largest included: what BASS_StreamCreateFile costs the
// caller (header parsing, decoder and resampler set-up), timed alone; freeing is outside the time.
//
//     bench_stream_creation DIR... [--benchmark_repetitions=N]

#include "audiolib/audio_engine.h"
#include "audiolib/pull_backend.h"
#include "bench/audiolib/bench_clips.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace {

void createStream(benchmark::State& state, const BenchClip* clip) {
    audiolib::PullBackend output({});
    audiolib::AudioEngine engine(output);
    engine.init(1, 44100);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto handle = engine.createStream(true, clip->bytes.data(), 0, clip->bytes.size());
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(handle);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        engine.freeStream(handle);
    }
    state.counters["bytes"] = static_cast<double>(clip->bytes.size());
    engine.free();
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    static const auto clips = loadClips(argc, argv);
    for (const auto& clip : clips) {
        const std::string name = std::filesystem::path(clip.path).stem().string();
        benchmark::RegisterBenchmark(("create/" + name).c_str(), createStream, &clip)
            ->UseManualTime()
            ->Iterations(500)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
