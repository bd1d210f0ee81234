// How much later a click played into the stand-in microphone's sink is heard in the board's
// microphone, and in a hand-made loopback beside it, than in the stand-in's own monitor (what a
// program recording the real microphone directly hears): the three recorded at once, each read
// stamped as it returns, the click's onset timed in each.
//
// delay_probe PLAY-SINK DIRECT-SOURCE BOARD-SOURCE PEER-SOURCE [CLICKS]

#include "bench/common/clock.h"
#include "bench/common/monitor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChunk = 441;       // 10 ms a write
constexpr int kClickEvery = 40;   // chunks: a click each 400 ms
constexpr int kClickFrames = 441; // 10 ms of 1 kHz

struct Onsets {
    std::mutex lock;
    long long armedAt = 0; // a click was sent after this time; 0 while none is awaited
    std::array<long long, 3> heard{};
};

double median(std::vector<double> values) {
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s PLAY-SINK DIRECT BOARD PEER [CLICKS]\n", argv[0]);
        return 2;
    }
    const int clicks = argc > 5 ? std::atoi(argv[5]) : 30;
    Onsets onsets;
    std::vector<std::unique_ptr<bench::MonitorRecording>> recordings;
    for (int i = 0; i < 3; ++i) {
        recordings.push_back(std::make_unique<bench::MonitorRecording>(
            argv[2 + i], "microphone delay probe",
            [&onsets, i](const std::vector<std::int16_t>& block, long long atNs) {
                const bool loud = std::any_of(block.begin(), block.end(), [](std::int16_t s) {
                    return std::abs(s) > bench::kAudible;
                });
                std::lock_guard hold(onsets.lock);
                if (loud && onsets.armedAt && !onsets.heard[i]) {
                    onsets.heard[i] = atNs;
                }
            }));
    }
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = kChunk * 4 * 3;
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    pa_simple* player = pa_simple_new(nullptr, "microphone delay probe", PA_STREAM_PLAYBACK,
                                      argv[1], "click", &spec, nullptr, &attr, &error);
    if (!player) {
        std::fprintf(stderr, "cannot play into %s: %s\n", argv[1], pa_strerror(error));
        return 1;
    }
    std::vector<std::int16_t> silence(2 * kChunk, 0), click(2 * kChunk, 0);
    for (int f = 0; f < kClickFrames; ++f) {
        const auto s = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000 * f / kRate));
        click[2 * f] = click[2 * f + 1] = s;
    }
    std::vector<double> board, peer;
    int lostBoard = 0, lostPeer = 0;
    for (int chunk = 0, sent = 0; sent < clicks + 1; ++chunk) {
        const bool now = chunk > 100 && chunk % kClickEvery == 0;
        if (now) {
            std::lock_guard hold(onsets.lock);
            if (onsets.armedAt) { // the last click's onsets, before the next is armed
                const auto& h = onsets.heard;
                if (h[0] && h[1]) {
                    board.push_back((h[1] - h[0]) / 1e6);
                } else {
                    ++lostBoard;
                }
                if (h[0] && h[2]) {
                    peer.push_back((h[2] - h[0]) / 1e6);
                } else {
                    ++lostPeer;
                }
            }
            onsets.heard = {};
            onsets.armedAt = bench::nowNs();
            ++sent;
        }
        pa_simple_write(player, (now ? click : silence).data(), silence.size() * 2, &error);
    }
    pa_simple_free(player);
    std::printf("delay over the microphone itself (median of %zu clicks): board %.2f ms, "
                "hand-made loopback %.2f ms (clicks not heard: board %d, loopback %d)\n",
                board.size(), median(board), median(peer), lostBoard, lostPeer);
    return 0;
}
