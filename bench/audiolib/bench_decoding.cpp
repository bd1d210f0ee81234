// Decoding throughput of the library's decoder (tag trimming, custom reader, libmpg123) against
// the mpg123 command decoding the same files without output (`mpg123 -q -t`), measured in turns
// in the same run. Prints the CPU time of each and their ratio.
//
//     bench_decoding DIR...

#include "audiolib/mpeg_decoder.h"
#include "bench/audiolib/bench_clips.h"

#include <cstdio>
#include <ctime>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

// Loads the clips into memory, then alternates the two decoders so that drift in the machine's
// speed touches both alike. Each decode function returns the CPU seconds of one turn over the same
// list, and main compares the medians of those turns. The command reads the files by path, while
// the library decodes the bytes already loaded.
extern char** environ;

namespace {

// Each run decodes the whole list this many times, so the command's start-up weighs little.
constexpr int kPasses = 20;
// Odd, so the median is a measured turn: with 7, index 7 / 2 = 3 is the fourth of the sorted
// times.
constexpr int kTurns = 7;

// Counts only the calling thread's CPU time; time spent waiting or on other threads is left out.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double decodeWithLibrary(const std::vector<BenchClip>& clips, double& audioSeconds) {
    // Two floats for each of the 4096 frames a read may return.
    std::vector<float> buffer(2 * 4096);
    const double start = threadSeconds();
    // Reset each turn, so main ends up with the last turn's total over kPasses passes and divides
    // by kPasses.
    audioSeconds = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        for (const auto& clip : clips) {
            const auto decoder = audiolib::MpegDecoder::open(clip.bytes);
            while (const std::size_t frames = decoder->read(buffer.data(), 4096)) {
                audioSeconds += static_cast<double>(frames) / decoder->sampleRate();
            }
        }
    }
    return threadSeconds() - start;
}

double decodeWithCommand(const std::vector<BenchClip>& clips) {
    std::vector<const char*> argv = {"mpg123", "-q", "-t"};
    for (int pass = 0; pass < kPasses; ++pass) {
        for (const auto& clip : clips) {
            // Borrows the strings in `clips`, which must stay unchanged until the spawn.
            argv.push_back(clip.path.c_str());
        }
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "mpg123", nullptr, nullptr, const_cast<char**>(argv.data()), environ) !=
        0) {
        return -1;
    }
    int status = 0;
    rusage usage{};
    // Gives this child's own usage, start-up included; user and system time are summed below.
    wait4(pid, &status, 0, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Takes a copy to sort; `v` must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const auto clips = loadClips(argc, argv);
    if (clips.empty()) {
        std::fprintf(stderr, "usage: bench_decoding DIR...\n");
        return 1;
    }
    std::size_t bytes = 0;
    for (const auto& clip : clips) {
        bytes += clip.bytes.size();
    }
    std::vector<double> library, command;
    double audioSeconds = 0;
    for (int turn = 0; turn < kTurns; ++turn) {
        library.push_back(decodeWithLibrary(clips, audioSeconds));
        command.push_back(decodeWithCommand(clips));
    }
    const double ours = median(library), theirs = median(command);
    std::printf("decoding %zu clips, %.1f MB, %d passes, median of %d turns (CPU time)\n",
                clips.size(), bytes / 1e6, kPasses, kTurns);
    std::printf("  library        %8.3f s   %7.1f MB/s\n", ours, kPasses * bytes / 1e6 / ours);
    std::printf("  mpg123 -q -t   %8.3f s   %7.1f MB/s\n", theirs, kPasses * bytes / 1e6 / theirs);
    // Above 1 when the library used less CPU time: 3 s against 2 s prints 1.50x.
    std::printf("  speed of the library / mpg123: %.2fx   (about %.0f s of audio per pass)\n",
                theirs / ours, audioSeconds / kPasses);
    return 0;
}
