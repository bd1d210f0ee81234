// The real library, extracted and bound by name, playing on a PulseAudio daemon with three null
// sinks that the test fixture starts (pulse_start.sh) and stops (pulse_stop.sh).

#include "audio_binding/audio_library.h"
#include "embedded/audio_library_image.h"
#include "platform/executable_dir.h"
#include "tests/audio_binding/sink_recorder.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(AUDIO_FIXTURES) + "/" + name + ".mp3", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Device numbers by name, probing 1 to 128 as the board does.
std::map<std::string, int> devices() {
    std::map<std::string, int> found;
    BASS_DEVICEINFO info{};
    for (int d = 1; d <= 128 && Audio().BASS_GetDeviceInfo(d, &info); ++d) {
        found[info.name] = d;
    }
    return found;
}

struct Played {
    Heard on, off;
    Heard peer; // another player's tone in the same round, on a third sink of the same server
};

std::string descriptionOf(const std::string& sink) {
    return "Speakers " + std::string(1, static_cast<char>(std::toupper(sink[0])));
}

// Whether a recording of one of the 1 s tones these tests play may have been spoilt by the loaded
// machine: a gap inside its sound, or a length more than 2 ms off.
bool spoilt(const Heard& heard) {
    return heard.span - heard.seconds > 0.002 || std::fabs(heard.seconds - 1.0) > 0.002;
}

// Polls `done` every 50 ms until it holds or `limit` has passed; gives whether it held.
template <typename Done> bool eventually(Done done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Writes a 1 s tone of 1 kHz at half of full scale, 16-bit stereo at 48 kHz (the graph's own
// rate), as a WAV file.
void writeTone(const std::filesystem::path& file) {
    constexpr std::uint32_t kRate = 48000, kFrames = 48000;
    std::string bytes;
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes.push_back(static_cast<char>(value >> (8 * i)));
        }
    };
    bytes += "RIFF";
    put(36 + kFrames * 4, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(kRate, 4);
    put(kRate * 4, 4);
    put(4, 2);
    put(16, 2);
    bytes += "data";
    put(kFrames * 4, 4);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        const auto sample =
            static_cast<std::int16_t>(16384 * std::sin(2 * M_PI * 1000.0 * i / kRate));
        put(static_cast<std::uint16_t>(sample), 2);
        put(static_cast<std::uint16_t>(sample), 2);
    }
    writeBytes(file, bytes);
}

// Another player on the same server, in the same round as the output's sound: the server's own
// (pw-play on PipeWire, paplay on PulseAudio) plays a 1 s tone on a third sink, recorded from its
// monitor the same way. When the server drops sound, or a recording through it
// loses some, the peer's tone shows it too; a loss the peer does not share is the output's own.
// With `recordFromPlay`, the recording begins only once the player has started (a sink the server
// has just made keeps its first recording waiting).
class Peer {
public:
    Peer(const std::string& sink, const TempDir& dir, bool recordFromPlay = false)
        : sink_(sink)
        , tone_(dir / "peer.wav")
        , recording_(dir / "peer.raw") {
        writeTone(tone_);
        if (!recordFromPlay) {
            recorder_.emplace(sink + ".monitor", recording_);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() { heard(); }

    void play() {
        const bool native = std::string(std::getenv("SOUNDBOARD_AUDIO_BACKEND")
                                            ? std::getenv("SOUNDBOARD_AUDIO_BACKEND")
                                            : "") == "pipewire";
        const std::string target = (native ? "--target=" : "--device=") + sink_;
        const std::string file = tone_.string();
        // On PipeWire at the output's own graph cycle (128 frames of the tone's 48 kHz), where a
        // loaded machine's hiccups hit as hard: PipeWire's default cycle for it is far longer.
        const char* argv[] = {native ? "pw-play" : "paplay", target.c_str(),
                              native ? "--latency=128" : "--latency-msec=10", file.c_str(),
                              nullptr};
        if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            pid_ = -1;
        }
        if (!recorder_) {
            recorder_.emplace(sink_ + ".monitor", recording_);
        }
    }
    // Waits for the player to end (it has played the tone whole by then), then for what it played
    // to reach the recording.
    Heard heard() {
        if (pid_ > 0) {
            if (!eventually([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; })) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
            pid_ = -1;
            std::this_thread::sleep_for(100ms);
        }
        return recorder_ ? analyse(recorder_->stop()) : Heard{};
    }

private:
    std::string sink_;
    std::filesystem::path tone_;
    std::filesystem::path recording_;
    std::optional<SinkRecorder> recorder_;
    pid_t pid_ = -1;
};

bool enabled(int device) {
    BASS_DEVICEINFO info{};
    return Audio().BASS_GetDeviceInfo(device, &info) && (info.flags & BASS_DEVICEINFO_ENABLED);
}

// One round: `press` runs `lead` after `sink`'s monitor and `other`'s began to be recorded, which
// goes on for `length`, and the peer plays on its own sink (p) unless `peer` is false.
template <typename Press>
Played round(const std::string& sink, const std::string& other, Press press,
             std::chrono::milliseconds length = 1500ms, bool peer = true,
             std::chrono::milliseconds lead = 300ms) {
    const TempDir dir; // its own, so runs side by side never share a recording
    SinkRecorder on(sink + ".monitor", (dir / ("rec-" + sink + ".raw")).string());
    SinkRecorder off(other + ".monitor", (dir / ("rec-" + other + ".raw")).string());
    std::optional<Peer> player;
    if (peer) {
        player.emplace("p", dir);
    }
    std::this_thread::sleep_for(lead);
    if (player) {
        player->play();
    }
    press();
    std::this_thread::sleep_for(length);
    Played played{analyse(on.stop()), analyse(off.stop()), {}};
    if (player) {
        played.peer = player->heard();
    }
    return played;
}

// How much of a 1 s tone a recording lost: what is missing of its length, and its gaps.
double lost(const Heard& heard) {
    return std::max(0.0, 1.0 - heard.seconds) + (heard.span - heard.seconds);
}

// Whether the peer's tone was played but not heard whole: a peer that played nothing at all shows
// nothing of the server.
bool lostSound(const Heard& peer) {
    return peer.seconds > 0.1 && spoilt(peer);
}

// A loaded machine's sound server drops a cycle or a few of every stream now and then, its own
// players' as well, and a recording through it loses a few milliseconds now and then. So a round
// whose 1 s tone was not heard whole is played again when the peer's tone in the same round was
// not heard whole either, three rounds in all at most; a loss the peer did not share is judged as
// it is, so a fault of the output's own fails in the first round. How many were played again is
// kept as a property of the test.
constexpr int kAttempts = 3;
int remade = 0;
template <typename Round> Played untilWhole(Round play) {
    Played played;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        played = play();
        if (!spoilt(played.on) || !lostSound(played.peer)) {
            break;
        }
        ::testing::Test::RecordProperty("remade_recordings", ++remade);
        std::cerr << "played again: the sound heard at " << played.on.stretches
                  << ", the peer's at " << played.peer.stretches << "\n";
    }
    return played;
}

// The round's 1 s tone was heard whole, `tolerance` aside. When the server lost sound of the peer
// in that round too (three rounds in a row, see untilWhole()), the output is allowed to lose as
// much as the server's own player did.
void expectWhole(const Played& played, double tolerance) {
    const double server = lostSound(played.peer) ? lost(played.peer) : 0.0;
    EXPECT_NEAR(played.on.seconds, 1.0, tolerance + server)
        << "the sound heard at " << played.on.stretches << ", the peer's at "
        << played.peer.stretches;
}

// Plays `clip` on `sink` ("a", "b" or "c"), opened by `device`, while recording its monitor and
// another's.
Played playOn(const std::string& sink, const std::vector<std::uint8_t>& clip, int device) {
    const std::string other = sink == "a" ? "b" : "a";
    return untilWhole([&] {
        EXPECT_TRUE(Audio().BASS_Init(device, 44100, 0, nullptr, nullptr));
        const std::uint32_t stream =
            Audio().BASS_StreamCreateFile(1, clip.data(), 0, clip.size(), 0);
        EXPECT_NE(stream, 0u);
        std::this_thread::sleep_for(200ms);
        const Played played = round(sink, other, [&] { Audio().BASS_ChannelPlay(stream, 1); });
        Audio().BASS_Free();
        return played;
    });
}

Played playOn(const std::string& sink, const std::vector<std::uint8_t>& clip) {
    return playOn(sink, clip, devices().at(descriptionOf(sink)));
}

// Opens `device` and has `clip` playing there for 200 ms; gives the stream.
std::uint32_t startPlaying(const std::vector<std::uint8_t>& clip, int device) {
    if (!Audio().BASS_Init(device, 44100, 0, nullptr, nullptr)) {
        return 0;
    }
    const std::uint32_t stream = Audio().BASS_StreamCreateFile(1, clip.data(), 0, clip.size(), 0);
    Audio().BASS_ChannelPlay(stream, 1);
    std::this_thread::sleep_for(200ms);
    return stream;
}

int run(const std::string& command) {
    return std::system(command.c_str());
}

void unloadSink(const std::string& sink) {
    ASSERT_EQ(run("pactl unload-module $(pactl list short modules | awk '/sink_name=" + sink +
                  " / {print $1}')"),
              0);
}

void addSink(const std::string& sink) {
    ASSERT_EQ(run("pactl load-module module-null-sink sink_name=" + sink +
                  " \"sink_properties='device.description=\\\"" + descriptionOf(sink) +
                  "\\\"'\" >/dev/null"),
              0);
}

// An idle null sink stalls the first stream on it: keep it busy, as the fixture does, and wait
// for it to come down to low latency.
void keepBusy(const std::string& sink) {
    run("pacat -d " + sink +
        " --latency-msec=10 --raw /dev/zero </dev/null >/dev/null 2>&1 & "
        "echo $! >> \"$SB_PULSE_DIR/pacat.pids\"");
    std::this_thread::sleep_for(2s);
}

void loadSink(const std::string& sink) {
    addSink(sink);
    keepBusy(sink);
}

// The level of each millisecond of `samples` from the first one with sound to the last.
std::vector<double> levels(const std::vector<double>& samples) {
    std::vector<double> peaks;
    for (std::size_t w = 0; w + 44 <= samples.size(); w += 44) {
        double peak = 0;
        for (std::size_t i = w; i < w + 44; ++i) {
            peak = std::max(peak, std::fabs(samples[i]));
        }
        peaks.push_back(peak);
    }
    const auto sounding = [](double p) { return p > 0.01; };
    const auto first = std::find_if(peaks.begin(), peaks.end(), sounding);
    const auto last = std::find_if(peaks.rbegin(), peaks.rend(), sounding).base();
    return first < last ? std::vector<double>(first, last) : std::vector<double>{};
}

std::string fixturePath(const std::string& name) {
    return std::string(AUDIO_FIXTURES) + "/" + name + ".mp3";
}

// Presses once on the output already open: `clip` from the start, recorded on `sink`'s monitor
// and on `other`'s.
Played pressOn(const std::string& sink, const std::string& other,
               const std::vector<std::uint8_t>& clip) {
    return untilWhole([&] {
        const std::uint32_t stream =
            Audio().BASS_StreamCreateFile(1, clip.data(), 0, clip.size(), 0);
        EXPECT_NE(stream, 0u);
        const Played played = round(sink, other, [&] { Audio().BASS_ChannelPlay(stream, 1); });
        Audio().BASS_StreamFree(stream);
        return played;
    });
}

// The library in a process of its own (tests/audio_binding/audio_driver.cpp), as a new run of the
// board would have it, with environment variables of its own; ended by its PID.
class Driver {
public:
    explicit Driver(const std::map<std::string, std::string>& environment) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!environment.count(entry.substr(0, entry.find('=')))) {
                env.push_back(entry);
            }
        }
        for (const auto& [name, value] : environment) {
            env.push_back(name + "=" + value);
        }
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        const std::string program = (executableDirectory() / "audio_driver").string();
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in_ = fdopen(toChild[1], "w");
        outBuffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fromChild[0], std::ios::in);
        out_ = std::make_unique<std::istream>(outBuffer_.get());
    }
    ~Driver() {
        if (in_) {
            std::fputs("quit\n", in_);
            std::fclose(in_);
        }
        if (pid_ > 0) {
            if (!eventually([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 3s)) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    std::string ask(const std::string& command) {
        std::fputs((command + "\n").c_str(), in_);
        std::fflush(in_);
        std::string line;
        std::getline(*out_, line);
        return line;
    }
    // Device numbers by name, with their flags.
    std::map<std::string, std::pair<int, std::uint32_t>> list() {
        std::fputs("list\n", in_);
        std::fflush(in_);
        std::map<std::string, std::pair<int, std::uint32_t>> found;
        std::string line;
        while (std::getline(*out_, line) && line != "end") {
            std::istringstream fields(line);
            int number = 0;
            std::uint32_t flags = 0;
            std::string name;
            fields >> number >> flags;
            std::getline(fields >> std::ws, name);
            found[name] = {number, flags};
        }
        return found;
    }

private:
    pid_t pid_ = -1;
    FILE* in_ = nullptr;
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> outBuffer_;
    std::unique_ptr<std::istream> out_;
};

pid_t serverPid(const std::string& dir) {
    std::ifstream in(dir + "/run/pulse/pid");
    pid_t pid = -1;
    in >> pid;
    return pid;
}

// The fixture's server (PulseAudio's daemon, or PipeWire's stack) in `dir`: stopped, started
// anew, or started in the background.
void stopServer(const std::string& dir) {
    run("\"$(dirname \"$SB_PULSE_START\")/$(basename \"$SB_PULSE_START\" | sed s/start/stop/)\" " +
        dir);
}
pid_t startServerInTheBackground(const std::string& dir) {
    const char* script = std::getenv("SB_PULSE_START");
    const char* argv[] = {"bash", script, dir.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "bash", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        return -1;
    }
    return pid;
}
// Whether the server answers and lists the sinks the tests play on.
bool serverAnswers() {
    return run("pactl list short sinks 2>/dev/null | awk '{print $2}' | grep -qx c && "
               "pactl list short sinks | awk '{print $2}' | grep -qx p") == 0;
}

class AudioOutput : public ::testing::Test {
protected:
    // A library left by an earlier build would be kept as it is: start from none, so the one
    // written is the one just built.
    static void SetUpTestSuite() {
        std::filesystem::remove(executableDirectory() / "bass.dll");
        ExtractAudioLibrary(executableDirectory(), assets::audio::libraryImage.bytes());
    }
};

TEST_F(AudioOutput, TheLibraryIsWrittenBesideTheProgram) {
    EXPECT_TRUE(std::filesystem::exists(executableDirectory() / "bass.dll"));
}

TEST_F(AudioOutput, TheDeviceListNamesEverySink) {
    const auto numbers = devices();
    EXPECT_EQ(numbers.count("Default"), 1u);
    EXPECT_EQ(numbers.count("Speakers A"), 1u);
    EXPECT_EQ(numbers.count("Speakers B"), 1u);
    EXPECT_EQ(numbers.count("Speakers C"), 1u);
    EXPECT_EQ(numbers.at("Default"), 1);
}

TEST_F(AudioOutput, AToneArrivesOnTheChosenSinkOnlyAndMovesWithInit) {
    const auto tone = fixture("tone_1k_44100");
    for (const std::string sink : {"a", "b"}) {
        SCOPED_TRACE(sink);
        const Played played = playOn(sink, tone);
        expectWhole(played, 0.01);
        EXPECT_NEAR(played.on.frequency, 1000.0, 3.0);
        // The level, not the highest sample: PipeWire's resampling rings by about a tenth past a
        // dropout's edge.
        EXPECT_NEAR(played.on.level, 0.5, 0.05);
        RecordProperty("span_" + sink, std::to_string(played.on.span));
        EXPECT_LT(played.off.peak, 0.001) << "nothing on the other sink";
    }
}

TEST_F(AudioOutput, AClipAtHalfTheRateKeepsItsPitchAndLength) {
    const Played played = playOn("b", fixture("tone_1k_22050"));
    expectWhole(played, 0.01);
    EXPECT_NEAR(played.on.frequency, 1000.0, 3.0);
}

// The sink a clip plays on goes away mid-clip, then comes back: nothing crashes, every number
// keeps naming its device, the lost one opens while it is gone but plays nowhere else, the others
// play where their names say, and the returning sink has its old number.
TEST_F(AudioOutput, ASinkThatGoesAndComesBackKeepsItsNumberAndNoOtherTakesIt) {
    const auto tone = fixture("tone_1k_44100");
    const auto before = devices();
    const std::uint32_t stream = startPlaying(tone, before.at("Speakers B"));
    ASSERT_NE(stream, 0u);
    unloadSink("b");
    std::this_thread::sleep_for(500ms);
    Audio().BASS_ChannelStop(stream);
    Audio().BASS_ChannelPlay(stream, 1);
    EXPECT_TRUE(Audio().BASS_Free());

    BASS_DEVICEINFO info{};
    ASSERT_TRUE(Audio().BASS_GetDeviceInfo(before.at("Speakers B"), &info));
    EXPECT_STREQ(info.name, "Speakers B");
    EXPECT_FALSE(info.flags & BASS_DEVICEINFO_ENABLED);
    EXPECT_TRUE(Audio().BASS_Init(before.at("Speakers B"), 44100, 0, nullptr, nullptr));
    const std::uint32_t whileGone =
        Audio().BASS_StreamCreateFile(1, tone.data(), 0, tone.size(), 0);
    const Played nowhere = round(
        "a", "c", [&] { Audio().BASS_ChannelPlay(whileGone, 1); }, 1500ms, false);
    EXPECT_LT(nowhere.on.peak, 0.001);
    EXPECT_LT(nowhere.off.peak, 0.001);
    EXPECT_TRUE(Audio().BASS_Free());
    for (const std::string sink : {"a", "c"}) {
        SCOPED_TRACE(sink);
        const Played played = playOn(sink, tone, before.at(descriptionOf(sink)));
        expectWhole(played, 0.01);
    }

    loadSink("b");
    EXPECT_EQ(devices(), before);
    const Played played = playOn("b", tone, before.at("Speakers B"));
    expectWhole(played, 0.01);
}

// What is wrong with the end of a sound closed mid-clip, or nothing: the sound (the level of each
// millisecond, as levels() gives it) falls along the ramp over a few milliseconds instead of
// stopping dead, at the free, from full level.
std::string rampFault(const std::vector<double>& heard) {
    if (heard.size() <= 250) {
        return "too short: " + std::to_string(heard.size()) + " ms";
    }
    if (heard.size() >= 450) {
        return "the sound does not end at the free: " + std::to_string(heard.size()) + " ms";
    }
    if (heard[heard.size() - 6] <= 0.45) {
        return "not at full level just before: " + std::to_string(heard[heard.size() - 6]);
    }
    const std::vector<double> tail(heard.end() - 4, heard.end());
    if (tail.back() >= 0.25) {
        return "the last millisecond is loud: " + std::to_string(tail.back());
    }
    // The tone's own level varies by a little from one millisecond to the next.
    for (std::size_t i = 1; i < tail.size(); ++i) {
        if (tail[i] > tail[i - 1] + 0.01) {
            return "rising again at " + std::to_string(i) + " of the last 4 ms";
        }
    }
    return {};
}

// Closing the output mid-clip lets the fade-out be heard: the sound falls along the ramp over a
// few milliseconds instead of stopping dead. At three points of the clip; a round whose peer lost
// sound too is played again, as untilWhole() does.
TEST_F(AudioOutput, FreeDuringAClipFallsToSilenceAlongTheRamp) {
    const auto tone = fixture("tone_1k_44100");
    for (int point = 0; point < 3; ++point) {
        SCOPED_TRACE(point);
        std::string fault;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const TempDir dir; // its own, so runs side by side never share a recording
            ASSERT_TRUE(Audio().BASS_Init(devices().at("Speakers A"), 44100, 0, nullptr, nullptr));
            const std::uint32_t stream =
                Audio().BASS_StreamCreateFile(1, tone.data(), 0, tone.size(), 0);
            SinkRecorder recorder("a.monitor", (dir / "rec-free.raw").string());
            Peer peer("p", dir);
            std::this_thread::sleep_for(300ms);
            peer.play();
            Audio().BASS_ChannelPlay(stream, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(300 + 37 * point));
            Audio().BASS_Free();
            std::this_thread::sleep_for(200ms);
            const auto samples = recorder.stop();
            const Heard peerHeard = peer.heard();
            fault = rampFault(levels(samples));
            if (fault.empty() || !lostSound(peerHeard)) {
                break;
            }
            ::testing::Test::RecordProperty("remade_recordings", ++remade);
            std::cerr << "played again: " << fault << "; the sound heard at "
                      << analyse(samples).stretches << ", the peer's at " << peerHeard.stretches
                      << "\n";
        }
        EXPECT_EQ(fault, "");
    }
}

// The sound server is killed and started again: nothing crashes, the open output goes silent,
// and the next Init opens output on the new server.
TEST_F(AudioOutput, AfterTheServerRestartsInitOpensOutputAgain) {
    const auto tone = fixture("tone_1k_44100");
    const auto before = devices();
    const std::uint32_t stream = startPlaying(tone, before.at("Speakers C"));
    ASSERT_NE(stream, 0u);
    ASSERT_EQ(run("\"$SB_PULSE_START\" \"$SB_PULSE_DIR\""), 0);
    Audio().BASS_ChannelPlay(stream, 1);
    Audio().BASS_ChannelSetAttribute(stream, BASS_ATTRIBUTE_VOLUME, 0.5f);
    EXPECT_TRUE(Audio().BASS_Free());
    EXPECT_EQ(devices(), before) << "the same sinks under the same numbers";
    const Played played = playOn("c", tone, before.at("Speakers C"));
    expectWhole(played, 0.01);
}

// Three starts of the board, each a new process reading the numbers the one before wrote: with
// the sinks listed in another order each time and the saved card missing at one start, the saved
// number opens that card, never another; where it is missing, the board plays on it as soon as it
// is added, with no pick.
TEST_F(AudioOutput, TheSavedNumberOpensItsOwnCardInEveryStartOrWaitsForIt) {
    const TempDir state;
    const std::map<std::string, std::string> env{{"XDG_STATE_HOME", state.path().string()}};
    const auto tone = fixture("tone_1k_44100");
    const std::string clip = fixturePath("tone_1k_44100");
    const auto recordWhile = [&](Driver& run, std::optional<int> device, const std::string& sink) {
        SinkRecorder on(sink + ".monitor", (state / "on.raw").string());
        SinkRecorder off((sink == "c" ? "a" : "c") + std::string(".monitor"),
                         (state / "off.raw").string());
        if (device) {
            EXPECT_EQ(run.ask("init " + std::to_string(*device)), "init 1");
        }
        std::this_thread::sleep_for(300ms);
        run.ask("play " + clip);
        std::this_thread::sleep_for(1500ms);
        run.ask("free");
        return Played{analyse(on.stop()), analyse(off.stop()), {}};
    };

    // The list once every card named is there and enabled: a start on a busy machine may answer
    // from the remembered numbers before the server has listed its sinks.
    using Listing = std::map<std::string, std::pair<int, std::uint32_t>>;
    const auto listing = [](Driver& run, std::initializer_list<const char*> present) {
        Listing found;
        EXPECT_TRUE(eventually([&] {
            found = run.list();
            for (const char* name : present)
                if (!found.count(name) || !(found.at(name).second & BASS_DEVICEINFO_ENABLED))
                    return false;
            return true;
        })) << "the sinks present are not all listed as enabled";
        return found;
    };

    int saved = 0;
    Listing first;
    {
        Driver run(env);
        first = listing(run, {"Speakers A", "Speakers B", "Speakers C"});
        saved = first.at("Speakers B").first;
        const Played played = recordWhile(run, saved, "b");
        expectWhole(played, 0.02);
    }

    // A listed after the others, B missing.
    unloadSink("a");
    loadSink("a");
    unloadSink("b");
    {
        Driver run(env);
        const auto second = listing(run, {"Speakers A", "Speakers C"});
        EXPECT_EQ(second.at("Speakers A"), first.at("Speakers A"));
        EXPECT_EQ(second.at("Speakers C"), first.at("Speakers C"));
        ASSERT_EQ(second.count("Speakers B"), 1u) << "the missing card is listed under its name";
        EXPECT_EQ(second.at("Speakers B").first, saved);
        EXPECT_FALSE(second.at("Speakers B").second & BASS_DEVICEINFO_ENABLED);
        EXPECT_EQ(run.ask("init " + std::to_string(saved)), "init 1") << "B is waited for";
        run.ask("play " + clip);
        // A new card listed first, B back last: the press once it is there plays on B alone.
        loadSink("d");
        loadSink("b");
        listing(run, {"Speakers B"});
        const Played played = recordWhile(run, std::nullopt, "b");
        expectWhole(played, 0.02);
        EXPECT_LT(played.off.peak, 0.001);
    }

    {
        Driver run(env);
        const auto third = listing(run, {"Speakers A", "Speakers B", "Speakers C", "Speakers D"});
        EXPECT_EQ(third.at("Speakers B").first, saved);
        EXPECT_TRUE(third.at("Speakers B").second & BASS_DEVICEINFO_ENABLED);
        EXPECT_GT(third.at("Speakers D").first, first.at("Speakers C").first) << "a new number";
        const Played played = recordWhile(run, saved, "b");
        expectWhole(played, 0.02);
        EXPECT_LT(played.off.peak, 0.001);
    }
    unloadSink("d");
}

// Records `sink`'s monitor for `length` from now, with nothing pressed: the loudest sample.
double quietFor(const std::string& sink, std::chrono::milliseconds length) {
    const TempDir dir;
    SinkRecorder recorder(sink + ".monitor", (dir / "quiet.raw").string());
    std::this_thread::sleep_for(length);
    return analyse(recorder.stop()).peak;
}

// The chosen sink is unloaded and loaded again while the library is open on it (a USB card
// pulled and put back): neither the clip its going cut off nor a press made while it was gone is
// heard when it is back; the next press plays on it, with no pick, and never elsewhere.
TEST_F(AudioOutput, AChosenSinkThatComesBackPlaysTheNextPressWithNoPick) {
    const auto tone = fixture("tone_1k_44100");
    const int b = devices().at("Speakers B");
    const std::uint32_t stream = startPlaying(tone, b);
    ASSERT_NE(stream, 0u);
    unloadSink("b");
    ASSERT_TRUE(eventually([&] { return !enabled(b); }));
    const std::uint32_t press = Audio().BASS_StreamCreateFile(1, tone.data(), 0, tone.size(), 0);
    const Played whileGone = round(
        "a", "c", [&] { Audio().BASS_ChannelPlay(press, 1); }, 500ms, false);
    EXPECT_LT(whileGone.on.peak, 0.001) << "never on another card";
    addSink("b");
    EXPECT_LT(quietFor("b", 1500ms), 0.001) << "nothing of before is heard late";
    Audio().BASS_StreamFree(press);
    Audio().BASS_StreamFree(stream);
    keepBusy("b");
    ASSERT_TRUE(eventually([&] { return enabled(b); }));
    const Played played = pressOn("b", "a", tone);
    expectWhole(played, 0.02);
    EXPECT_LT(played.off.peak, 0.001);
    EXPECT_TRUE(Audio().BASS_Free());
}

// The server is killed and started again while the library is open: the clip the server's going
// cut off is not heard again, and the next press plays on the same card, with no pick.
TEST_F(AudioOutput, AfterTheServerRestartsTheNextPressPlaysWithNoPick) {
    const auto tone = fixture("tone_1k_44100");
    const int c = devices().at("Speakers C");
    const std::uint32_t stream = startPlaying(tone, c);
    ASSERT_NE(stream, 0u);
    ASSERT_EQ(run("\"$SB_PULSE_START\" \"$SB_PULSE_DIR\""), 0);
    ASSERT_TRUE(eventually([&] { return enabled(c); }));
    EXPECT_LT(quietFor("c", 1500ms), 0.001) << "nothing of before is heard late";
    Audio().BASS_StreamFree(stream);
    const Played played = pressOn("c", "a", tone);
    expectWhole(played, 0.02);
    EXPECT_LT(played.off.peak, 0.001);
    EXPECT_TRUE(Audio().BASS_Free());
}

// The board is started before the sound server (both in the desktop's autostart), on the
// default device or on a card saved in an earlier run: it lists the default device (and the saved
// card, greyed), opens what it is asked to, and the first press once the server is up plays there,
// with no pick.
TEST_F(AudioOutput, ABoardStartedBeforeItsServerPlaysOnceTheServerIsUp) {
    const std::string late = std::string(std::getenv("SB_PULSE_DIR")) + "-late";
    const std::string server = "unix:" + late + "/run/pulse/native";
    const struct {
        const char* saved; // the card saved, or nothing for the default
        const char* sink;
        const char* other;
    } kStarts[] = {{nullptr, "a", "b"}, {"Speakers B", "b", "a"}};
    for (const auto& start : kStarts) {
        SCOPED_TRACE(start.sink);
        std::filesystem::remove_all(late);
        const TempDir state;
        const std::map<std::string, std::string> env{{"XDG_STATE_HOME", state.path().string()}};
        int device = 1;
        if (start.saved) {
            Driver earlier(env); // a run with the server up numbers its sinks
            device = earlier.list().at(start.saved).first;
        }
        auto lateEnv = env;
        lateEnv["PULSE_SERVER"] = server;
        lateEnv["XDG_RUNTIME_DIR"] = late + "/run";
        Driver board(lateEnv);
        const auto before = board.list();
        ASSERT_EQ(before.count("Default"), 1u);
        if (start.saved) {
            ASSERT_EQ(before.count(start.saved), 1u) << "the saved card is listed, greyed";
            EXPECT_FALSE(before.at(start.saved).second & BASS_DEVICEINFO_ENABLED);
        } else {
            EXPECT_EQ(before.size(), 1u);
        }
        EXPECT_EQ(board.ask("init " + std::to_string(device)), "init 1");
        std::this_thread::sleep_for(2s);
        ASSERT_EQ(run("\"$SB_PULSE_START\" " + late), 0);
        ASSERT_TRUE(eventually([&] { return board.list().count("Speakers A") == 1; }));
        // The recorders and the peer player reach the late server too, for the rounds.
        const std::string kept = std::getenv("PULSE_SERVER");
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::string keptRuntime = runtime ? runtime : "";
        setenv("PULSE_SERVER", server.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (late + "/run").c_str(), 1);
        const Played played = untilWhole([&] {
            return round(start.sink, start.other,
                         [&] { board.ask("play " + fixturePath("tone_1k_44100")); });
        });
        setenv("PULSE_SERVER", kept.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
        expectWhole(played, 0.02);
        EXPECT_LT(played.off.peak, 0.001);
        EXPECT_EQ(board.ask("free"), "free 1");
        stopServer(late);
    }
}

// The server stops answering (SIGSTOP, as a hung or swapped-out server) while the user picks
// another card: the pick returns at once, and once the server answers again the next press plays
// on the card picked. The real figure is the benchmark's; this bound only catches a freeze.
TEST_F(AudioOutput, APickWhileTheServerDoesNotAnswerReturnsAtOnceAndPlaysLater) {
    const auto tone = fixture("tone_1k_44100");
    const auto numbers = devices();
    const std::uint32_t stream = startPlaying(tone, numbers.at("Speakers A"));
    ASSERT_NE(stream, 0u);
    const pid_t server = serverPid(std::getenv("SB_PULSE_DIR"));
    ASSERT_GT(server, 0);
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    const auto start = std::chrono::steady_clock::now();
    Audio().BASS_Free();
    const bool opened = Audio().BASS_Init(numbers.at("Speakers B"), 44100, 0, nullptr, nullptr);
    const auto took = std::chrono::steady_clock::now() - start;
    kill(server, SIGCONT);
    EXPECT_TRUE(opened);
    EXPECT_LT(took, 1s);
    RecordProperty("pick_ms",
                   std::to_string(std::chrono::duration<double, std::milli>(took).count()));
    const Played played = pressOn("b", "a", tone);
    expectWhole(played, 0.02);
    EXPECT_LT(played.off.peak, 0.001);
    EXPECT_TRUE(Audio().BASS_Free());
}

// The server is gone while the user picks another card: the pick opens it all the same, and once
// the server is back the next press plays on the card picked, with no pick.
TEST_F(AudioOutput, APickWhileTheServerIsGoneOpensAndPlaysOnceItIsBack) {
    const auto tone = fixture("tone_1k_44100");
    const auto numbers = devices();
    const std::uint32_t stream = startPlaying(tone, numbers.at("Speakers A"));
    ASSERT_NE(stream, 0u);
    stopServer(std::getenv("SB_PULSE_DIR"));
    ASSERT_TRUE(eventually([&] { return !enabled(numbers.at("Speakers B")); }));
    Audio().BASS_Free();
    EXPECT_TRUE(Audio().BASS_Init(numbers.at("Speakers B"), 44100, 0, nullptr, nullptr));
    ASSERT_EQ(run("\"$SB_PULSE_START\" \"$SB_PULSE_DIR\""), 0);
    ASSERT_TRUE(eventually([&] { return enabled(numbers.at("Speakers B")); }));
    const Played played = pressOn("b", "a", tone);
    expectWhole(played, 0.02);
    EXPECT_LT(played.off.peak, 0.001);
    EXPECT_TRUE(Audio().BASS_Free());
}

// A tone of `seconds` at half of full scale, as MP3.
std::vector<std::uint8_t> encodedTone(const TempDir& dir, int seconds) {
    const auto wav = dir / "long.wav", mp3 = dir / "long.mp3";
    EXPECT_EQ(run("sox -n -r 44100 -c 2 -b 16 " + wav.string() + " synth " +
                  std::to_string(seconds) + " sine 1000 vol 0.5 && lame --quiet -b 192 " +
                  wav.string() + " " + mp3.string()),
              0);
    const std::string bytes = readBytes(mp3);
    return {bytes.begin(), bytes.end()};
}

// After an outage of the server, a press made as soon as the server answers again is heard, as the
// server's own player started at the same moment is; the press made while the server was gone is
// not heard, neither after the press nor with it. The sinks can be recorded only once the server
// lets the recorders in, after the press, which on a busy machine takes a second and more of a
// server just started (PipeWire's session manager links the recorders after the output): so the
// press is a longer tone than the one pressed while the server was gone. How soon the press's head
// is heard is the benchmark's (bench/recovery/first_press.sh).
TEST_F(AudioOutput, APressAtOnceAfterTheServerAnswersAgainIsHeard) {
    const auto tone = fixture("tone_1k_44100");
    const TempDir made;
    const auto longTone = encodedTone(made, 4);
    const int c = devices().at("Speakers C");
    ASSERT_TRUE(Audio().BASS_Init(c, 44100, 0, nullptr, nullptr));
    const std::uint32_t press =
        Audio().BASS_StreamCreateFile(1, longTone.data(), 0, longTone.size(), 0);
    const std::string dir = std::getenv("SB_PULSE_DIR");
    stopServer(dir);
    ASSERT_FALSE(serverAnswers());
    const std::uint32_t whileGone =
        Audio().BASS_StreamCreateFile(1, tone.data(), 0, tone.size(), 0);
    Audio().BASS_ChannelPlay(whileGone, 1);
    // Gone for a while: an output that only tries again now and then tries once a second by then.
    std::this_thread::sleep_for(3s);
    const pid_t starting = startServerInTheBackground(dir);
    ASSERT_GT(starting, 0);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!serverAnswers() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    const TempDir recordings;
    Peer peer("p", recordings, true);
    Audio().BASS_ChannelPlay(press, 1);
    SinkRecorder on("c.monitor", (recordings / "on.raw").string());
    peer.play();
    SinkRecorder off("a.monitor", (recordings / "off.raw").string());
    std::this_thread::sleep_for(5s);
    const Heard heard = analyse(on.stop());
    const Heard peerHeard = peer.heard();
    int status = 0;
    waitpid(starting, &status, 0);
    EXPECT_EQ(status, 0) << "the server's start";
    EXPECT_GT(peerHeard.seconds, 0.5) << "the server's own player, for comparison";
    EXPECT_GT(heard.seconds, 0.5) << "the press is lost: the sound heard at " << heard.stretches
                                  << ", the peer's at " << peerHeard.stretches;
    EXPECT_LT(heard.seconds, 4.02) << "nothing of the press made while the server was gone";
    EXPECT_NEAR(heard.level, 0.5, 0.1) << "nothing of the press made while the server was gone";
    EXPECT_LT(analyse(off.stop()).peak, 0.001);
    EXPECT_TRUE(Audio().BASS_Free());
}

// Device 1 plays on the server's default sink and follows the default when the user picks another:
// once the server has moved the output, a press is heard whole on the new default and nothing of
// it on the old one.
TEST_F(AudioOutput, TheDefaultDeviceFollowsTheDefaultSink) {
    const auto tone = fixture("tone_1k_44100");
    const TempDir dir; // its own, so runs side by side never share a recording
    ASSERT_TRUE(Audio().BASS_Init(1, 44100, 0, nullptr, nullptr));
    const std::uint32_t stream = Audio().BASS_StreamCreateFile(1, tone.data(), 0, tone.size(), 0);
    const auto press = [&](const std::string& sink, const std::string& other,
                           std::chrono::milliseconds length) {
        SinkRecorder on(sink + ".monitor", (dir / ("rec-default-" + sink + ".raw")).string());
        SinkRecorder off(other + ".monitor", (dir / ("rec-default-" + other + ".raw")).string());
        Audio().BASS_ChannelPlay(stream, 1);
        std::this_thread::sleep_for(length);
        Played played{analyse(on.stop()), analyse(off.stop()), {}};
        Audio().BASS_ChannelStop(stream);
        return played;
    };
    const Played before = press("a", "b", 1300ms);
    EXPECT_GT(before.on.seconds, 0.9);
    EXPECT_LT(before.off.peak, 0.001);

    ASSERT_EQ(run("pactl set-default-sink b"), 0);
    // The session manager moves the output in its own time: press until the new default hears it.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    bool moved = false;
    while (!moved && std::chrono::steady_clock::now() < deadline) {
        moved = press("b", "a", 300ms).on.seconds > 0.1;
    }
    EXPECT_TRUE(moved);
    const Played after = untilWhole([&] {
        const Played played = round(
            "b", "a", [&] { Audio().BASS_ChannelPlay(stream, 1); }, 1300ms);
        Audio().BASS_ChannelStop(stream);
        return played;
    });
    expectWhole(after, 0.01);
    EXPECT_LT(after.off.peak, 0.001) << "nothing on the old default";
    EXPECT_TRUE(Audio().BASS_Free());
    EXPECT_EQ(run("pactl set-default-sink a"), 0);
}

// Whether the library's stream is on the server and corked (at rest).
bool outputRests() {
    return run("pactl -f json list sink-inputs | python3 -c 'import json, sys; sys.exit(0 if any("
               "i[\"corked\"] and i[\"properties\"].get(\"application.name\") == "
               "\"Sound board\" for i in json.load(sys.stdin)) else 1)'") == 0;
}

// After a few seconds of silence the output rests (its stream corked, so the sink may sleep). The
// first press after the rest is heard from its clip's first sound to its last, on the sink the
// output plays on, and nothing of it elsewhere; then the output rests again. The default device
// is also moved to another sink while at rest, and the press follows it there.
TEST_F(AudioOutput, APressAfterARestIsHeardWholeOnItsSinkAndTheOutputRestsAgain) {
    struct Case {
        const char* what;
        std::string device;        // the name opened
        std::string defaultAtRest; // the default sink picked while at rest, if any
        std::string sink, other;   // where the press is heard, and where it must not be
    };
    const std::vector<Case> cases = {
        {"a chosen card", "Speakers B", "", "b", "a"},
        {"the default, moved while at rest", "Default", "c", "c", "a"},
    };
    const auto tone = fixture("tone_1k_44100");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        ASSERT_TRUE(Audio().BASS_Init(devices().at(c.device), 44100, 0, nullptr, nullptr));
        const std::uint32_t stream =
            Audio().BASS_StreamCreateFile(1, tone.data(), 0, tone.size(), 0);
        ASSERT_NE(stream, 0u);
        ASSERT_TRUE(eventually(outputRests, 20s)) << "the silent output never rested";
        if (!c.defaultAtRest.empty()) {
            ASSERT_EQ(run("pactl set-default-sink " + c.defaultAtRest), 0);
        }
        Played played;
        for (int attempt = 0; attempt < 3; ++attempt) {
            ASSERT_TRUE(eventually(outputRests, 20s));
            SinkRecorder on(c.sink + ".monitor", (dir / "rest-on.raw").string());
            SinkRecorder off(c.other + ".monitor", (dir / "rest-off.raw").string());
            std::this_thread::sleep_for(300ms);
            ASSERT_TRUE(Audio().BASS_ChannelPlay(stream, 1));
            std::this_thread::sleep_for(1300ms);
            played = {analyse(on.stop()), analyse(off.stop()), {}};
            if (!spoilt(played.on)) {
                break;
            }
            ::testing::Test::RecordProperty("remade_recordings", ++remade);
        }
        EXPECT_NEAR(played.on.seconds, 1.0, 0.005) << "the whole clip, its first sound included";
        EXPECT_NEAR(played.on.frequency, 1000.0, 3.0);
        EXPECT_LT(played.off.peak, 0.001);
        EXPECT_TRUE(eventually(outputRests, 20s)) << "the output did not rest again";
        EXPECT_TRUE(Audio().BASS_Free());
        if (!c.defaultAtRest.empty()) {
            EXPECT_EQ(run("pactl set-default-sink a"), 0);
        }
    }
}

// A storm of presses, 200 of them 10 ms apart across three clips, each restarting its clip: the
// output keeps up, and every press after the storm is heard from its clip's first sound to its
// last, on the sink it was opened on.
TEST_F(AudioOutput, AfterAStormOfPressesEveryPressIsHeardWhole) {
    const std::vector<std::vector<std::uint8_t>> clips = {
        fixture("tone_1k_44100"), fixture("tone_1k_22050"), fixture("tone_1k_44100")};
    ASSERT_TRUE(Audio().BASS_Init(devices().at("Speakers A"), 44100, 0, nullptr, nullptr));
    std::vector<std::uint32_t> streams;
    for (const auto& clip : clips) {
        streams.push_back(Audio().BASS_StreamCreateFile(1, clip.data(), 0, clip.size(), 0));
        ASSERT_NE(streams.back(), 0u);
    }
    for (int press = 0; press < 200; ++press) {
        EXPECT_TRUE(Audio().BASS_ChannelPlay(streams[press % streams.size()], 1));
        std::this_thread::sleep_for(10ms);
    }
    for (const std::uint32_t stream : streams) {
        Audio().BASS_ChannelStop(stream);
    }
    std::this_thread::sleep_for(200ms);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(i);
        const Played played = untilWhole([&] {
            const Played heard = round(
                "a", "b", [&] { EXPECT_TRUE(Audio().BASS_ChannelPlay(streams[i], 1)); }, 1300ms);
            Audio().BASS_ChannelStop(streams[i]);
            return heard;
        });
        expectWhole(played, 0.01); // the whole clip, its first sound included
        EXPECT_NEAR(played.on.frequency, 1000.0, 3.0);
    }
    EXPECT_TRUE(Audio().BASS_Free());
}

} // namespace
