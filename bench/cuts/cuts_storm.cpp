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
#include "bench/common/clock.h"
#include "bench/common/library_calls.h"
#include "bench/common/monitor.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records the monitor into OUT.raw and OUT.reads until destroyed.
class Recorder {
public:
    Recorder(const std::string& source, const std::string& out)
        : raw_(out + ".raw", std::ios::binary)
        , reads_(out + ".reads")
        , recording_(source, "cuts_storm",
                     [this](const std::vector<std::int16_t>& block, long long atNs) {
                         frames_ += bench::kReadFrames;
                         raw_.write(reinterpret_cast<const char*>(block.data()),
                                    static_cast<std::streamsize>(block.size() * 2));
                         reads_ << atNs / 1000 << ' ' << frames_ << '\n';
                     }) {}

private:
    std::ofstream raw_;
    std::ofstream reads_;
    long long frames_ = 0;
    bench::MonitorRecording recording_; // last: its thread ends before the files close
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 8) {
        std::fprintf(stderr,
                     "usage: cuts_storm LIBRARY SOURCE CLIP_A CLIP_B CUTS SPACING_MS OUT\n");
        return 1;
    }
    const bench::LibraryCalls bass = bench::loadLibrary(argv[1]);
    const std::vector<char> clips[] = {bench::readFile(argv[3]), bench::readFile(argv[4])};
    const int cuts = std::atoi(argv[5]);
    const auto spacing = std::chrono::milliseconds(std::atoi(argv[6]));
    const std::string out = argv[7];
    if (!bass.init(-1, 44100, 0, nullptr, nullptr)) {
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
            presses << bench::nowUs() << '\n';
            bass.stop(current);
            bass.release(current);
            current = bass.create(1, clip.data(), 0, clip.size(), 0);
            bass.play(current, 1);
            bass.volume(current, BASS_ATTRIBUTE_VOLUME, 1.0f);
            std::this_thread::sleep_for(spacing);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        bass.stop(current);
        bass.release(current);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    bass.close();
    return 0;
}
