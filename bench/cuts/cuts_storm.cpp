// A storm of presses through the built library, each cutting off the clip before it as a press of
// the board does (stop, free, create, play from the start, volume), while the sink's monitor is
// recorded by this program itself. Run by cuts.sh, which counts the steps and times each cut.
//
//     cuts_storm LIBRARY SOURCE CLIP_A.mp3 CLIP_B.mp3 CUTS SPACING_MS OUT
//
// plays CUTS presses SPACING_MS apart on the default device, clip A and B in turn, and writes
// OUT.raw (the monitor, 16-bit stereo at 44,100 Hz), OUT.reads (each read of the monitor: the
// monotonic time in microseconds at which it returned and the frames recorded by then) and
// OUT.presses (the monotonic time of each press, taken just before its first call).
//
// The monitor is read in reads of 64 frames (1.5 ms) at real-time priority where the system
// allows it; a sample's time is the time its read came back, never earlier than the sound server
// mixed it, so click to sound is never measured short.

#include "audiolib/bass.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kReadFrames = 64;

long long nowUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

template <typename F> F bound(void* library, const char* name) {
    auto* function = reinterpret_cast<F>(dlsym(library, name));
    if (!function) {
        std::fprintf(stderr, "%s is missing\n", name);
        std::exit(1);
    }
    return function;
}

std::vector<char> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Records the monitor into OUT.raw and OUT.reads until destroyed.
class Recorder {
public:
    Recorder(const std::string& source, const std::string& out)
        : raw_(out + ".raw", std::ios::binary)
        , reads_(out + ".reads") {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = kReadFrames * 4;
        int error = 0;
        stream_ = pa_simple_new(nullptr, "cuts_storm", PA_STREAM_RECORD, source.c_str(), "monitor",
                                &spec, nullptr, &attr, &error);
        if (!stream_) {
            std::fprintf(stderr, "cannot record %s: %s\n", source.c_str(), pa_strerror(error));
            std::exit(1);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Recorder() {
        running_ = false;
        thread_.join();
        pa_simple_free(stream_);
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

private:
    void run() {
        sched_param param{};
        param.sched_priority = 10;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        std::vector<std::int16_t> block(kReadFrames * 2);
        long long frames = 0;
        while (running_) {
            int error = 0;
            if (pa_simple_read(stream_, block.data(), block.size() * 2, &error) < 0) {
                std::fprintf(stderr, "recording failed: %s\n", pa_strerror(error));
                std::exit(1);
            }
            const long long at = nowUs();
            frames += kReadFrames;
            raw_.write(reinterpret_cast<const char*>(block.data()),
                       static_cast<std::streamsize>(block.size() * 2));
            reads_ << at << ' ' << frames << '\n';
        }
    }

    std::ofstream raw_;
    std::ofstream reads_;
    pa_simple* stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> running_{true};
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 8) {
        std::fprintf(stderr,
                     "usage: cuts_storm LIBRARY SOURCE CLIP_A CLIP_B CUTS SPACING_MS OUT\n");
        return 1;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const std::vector<char> clips[] = {readFile(argv[3]), readFile(argv[4])};
    const int cuts = std::atoi(argv[5]);
    const auto spacing = std::chrono::milliseconds(std::atoi(argv[6]));
    const std::string out = argv[7];
    const auto init = bound<decltype(&BASS_Init)>(library, "BASS_Init");
    const auto create = bound<decltype(&BASS_StreamCreateFile)>(library, "BASS_StreamCreateFile");
    const auto play = bound<decltype(&BASS_ChannelPlay)>(library, "BASS_ChannelPlay");
    const auto stop = bound<decltype(&BASS_ChannelStop)>(library, "BASS_ChannelStop");
    const auto release = bound<decltype(&BASS_StreamFree)>(library, "BASS_StreamFree");
    const auto volume =
        bound<decltype(&BASS_ChannelSetAttribute)>(library, "BASS_ChannelSetAttribute");
    const auto close = bound<decltype(&BASS_Free)>(library, "BASS_Free");
    if (!init(-1, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "no output\n");
        return 1;
    }
    std::ofstream presses(out + ".presses");
    {
        const Recorder recorder(argv[2], out);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::uint32_t current = 0;
        for (int cut = 0; cut < cuts; ++cut) {
            const auto& clip = clips[cut % 2];
            presses << nowUs() << '\n';
            stop(current);
            release(current);
            current = create(1, clip.data(), 0, clip.size(), 0);
            play(current, 1);
            volume(current, BASS_ATTRIBUTE_VOLUME, 1.0f);
            std::this_thread::sleep_for(spacing);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop(current);
        release(current);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    close();
    return 0;
}
