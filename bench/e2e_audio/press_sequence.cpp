// The press sequence with the real library: PlayClip from call to return for every clip, the
// largest included, with bass.dll written beside this program and open on the default output (a
// null sink of the private sound server that e2e_audio.sh starts). Then the memory the clips cost:
// resident size before the first clip and after all 89 have played one after another.
//
// Each clip is pressed ROUNDS times (default 5); the first round lets each clip play 100 ms before
// the next press, as a quick user would, the later rounds 20 ms. Beside PlayClip as a whole, the
// same calls made one by one show where the time goes.

#include "assets/clip_catalogue.h"
#include "audio_binding/audio_library.h"
#include "audiolib/bass.h"
#include "embedded/audio_library_image.h"
#include "platform/executable_dir.h"
#include "playback/playback_controller.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// CPU time of this thread: a press preempted by the loaded machine's other work shows a long wall
// time but not a long CPU time.
double threadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// Resident memory of this process in kB, from /proc/self/status: all, anonymous, file-backed.
struct Resident {
    long total = 0, anonymous = 0, file = 0;
};

Resident resident() {
    std::ifstream status("/proc/self/status");
    Resident r;
    std::string line;
    while (std::getline(status, line)) {
        const auto colon = line.find(':');
        const std::string key = line.substr(0, colon);
        long* field = key == "VmRSS"     ? &r.total
                      : key == "RssAnon" ? &r.anonymous
                      : key == "RssFile" ? &r.file
                                         : nullptr;
        if (field && colon != std::string::npos) {
            *field = std::atol(line.c_str() + colon + 1);
        }
    }
    return r;
}

void printResident(const char* when, const Resident& r, const Resident& base) {
    std::printf("  %-44s %7.1f MB (+%5.1f)  anonymous %6.1f MB (+%5.1f)  file %6.1f MB (+%5.1f)\n",
                when, r.total / 1024.0, (r.total - base.total) / 1024.0, r.anonymous / 1024.0,
                (r.anonymous - base.anonymous) / 1024.0, r.file / 1024.0,
                (r.file - base.file) / 1024.0);
}

struct Parts {
    std::vector<double> stopFree, create, playVolume;
};

// The calls of PlayClip, each timed on its own.
void pressInParts(const ByteBlock& clip, Parts& parts) {
    const AudioLibrary& audio = Audio();
    const auto t0 = Clock::now();
    audio.BASS_ChannelStop(CurrentStream);
    audio.BASS_StreamFree(CurrentStream);
    const auto t1 = Clock::now();
    CurrentStream = audio.BASS_StreamCreateFile(1, clip.content(), 0, clip.size(), 0);
    const auto t2 = Clock::now();
    audio.BASS_ChannelPlay(CurrentStream, 1);
    audio.BASS_ChannelSetAttribute(CurrentStream, BASS_ATTRIBUTE_VOLUME, CurrentVolume);
    const auto t3 = Clock::now();
    parts.stopFree.push_back(micros(t1 - t0));
    parts.create.push_back(micros(t2 - t1));
    parts.playVolume.push_back(micros(t3 - t2));
}

} // namespace

int main() {
    const int rounds = std::max(2, std::getenv("ROUNDS") ? std::atoi(std::getenv("ROUNDS")) : 5);
    ExtractAudioLibrary(executableDirectory(), assets::audio::libraryImage.bytes());
    if (!Audio().BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "no output could be opened\n");
        return 1;
    }
    CurrentVolume = 1.0f;
    std::this_thread::sleep_for(1s); // the output settles at its low latency

    std::vector<const ClipEntry*> clips;
    std::set<const std::uint8_t*> seen;
    for (const ClipEntry& entry : ClipCatalogue()) {
        if (seen.insert(entry.clip.content()).second) {
            clips.push_back(&entry);
        }
    }
    const ClipEntry* largest = *std::max_element(
        clips.begin(), clips.end(), [](auto a, auto b) { return a->clip.size() < b->clip.size(); });

    const Resident before = resident();
    std::vector<double> all, allCpu;
    std::map<int, std::vector<double>> byButton;
    Resident afterFirstRound;
    struct Slowest {
        double took = 0;
        int button = 0, round = 0;
    } slowestPress;
    for (int round = 0; round < rounds; ++round) {
        for (const ClipEntry* entry : clips) {
            const double cpu0 = threadCpuMicros();
            const auto t0 = Clock::now();
            PlayClip(entry->clip);
            const double took = micros(Clock::now() - t0);
            allCpu.push_back(threadCpuMicros() - cpu0);
            all.push_back(took);
            byButton[entry->button].push_back(took);
            if (took > slowestPress.took) {
                slowestPress = {took, entry->button, round + 1};
            }
            std::this_thread::sleep_for(round == 0 ? 100ms : 20ms);
        }
        if (round == 0) {
            afterFirstRound = resident();
        }
    }
    StopPlayback();
    std::this_thread::sleep_for(100ms);
    const Resident afterStop = resident();

    Parts parts;
    for (const ClipEntry* entry : clips) {
        pressInParts(entry->clip, parts);
        std::this_thread::sleep_for(20ms);
    }
    StopPlayback();

    std::printf("PlayClip from call to return, %zu clips x %d presses (target: median <= 300 us)\n",
                clips.size(), rounds);
    std::printf("  wall time:        median %7.1f us  p95 %7.1f us  max %7.1f us\n",
                percentile(all, 0.5), percentile(all, 0.95), percentile(all, 1.0));
    std::printf("  CPU time:         median %7.1f us  p95 %7.1f us  max %7.1f us\n",
                percentile(allCpu, 0.5), percentile(allCpu, 0.95), percentile(allCpu, 1.0));
    const auto& big = byButton[largest->button];
    std::printf("  the very first press %.1f us; the slowest press 按钮%d in round %d\n",
                all.front(), slowestPress.button, slowestPress.round);
    std::printf("  largest clip (按钮%d, %zu bytes): median %7.1f us  max %7.1f us\n",
                largest->button, largest->clip.size(), percentile(big, 0.5), percentile(big, 1.0));
    std::vector<std::pair<double, int>> slowest;
    for (const auto& [button, times] : byButton) {
        slowest.emplace_back(percentile(times, 0.5), button);
    }
    std::sort(slowest.rbegin(), slowest.rend());
    std::printf("  slowest clips by median:");
    for (std::size_t i = 0; i < 3 && i < slowest.size(); ++i) {
        std::printf("  按钮%d %.1f us", slowest[i].second, slowest[i].first);
    }
    std::printf("\n  the calls one by one, median / max:");
    std::printf(" stop+free %.1f / %.1f us,", percentile(parts.stopFree, 0.5),
                percentile(parts.stopFree, 1.0));
    std::printf(" stream creation %.1f / %.1f us,", percentile(parts.create, 0.5),
                percentile(parts.create, 1.0));
    std::printf(" play+volume %.1f / %.1f us\n", percentile(parts.playVolume, 0.5),
                percentile(parts.playVolume, 1.0));

    std::printf("Resident size, playing all %zu clips one after another (target: growth <= 5 MB)\n",
                clips.size());
    printResident("library open, before the first clip:", before, before);
    printResident("after all clips, the last one playing:", afterFirstRound, before);
    printResident("after further rounds and the stop:", afterStop, before);
    Audio().BASS_Free();
    return 0;
}
