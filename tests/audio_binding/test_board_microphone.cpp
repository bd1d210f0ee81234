// The board's microphone on a private sound server (PulseAudio's daemon, or PipeWire with
// WirePlumber and pipewire-pulse: the audio fixtures' servers), with stand-in microphones of its
// own: a null sink fed with a tone, its monitor made the default source.

#include "audiolib/board_microphone.h"
#include "audiolib/board_microphone_owner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to both posix_spawn calls, so the holder and the tone player run with the test's own
// environment, the same one that the shell commands of run() see.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using audiolib::BoardMicrophone;

// Returns what the command writes to its standard output and drops the exit status, so a command
// that fails or cannot start looks like one that prints nothing. Callers judge by the text, or ask
// the server afterwards. pclose waits for the command, so it has ended when this returns.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // The length goes with each chunk because record() reads raw samples through here, and
        // their zero bytes must not cut the text short.
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
            out.append(buffer, n);
        }
        ::pclose(pipe);
    }
    return out;
}

// pactl ends its answers with a newline, which has to go before a name is compared or a module id
// is put into another command.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// Checks the condition about every 20 ms until it holds or the limit has passed. The clock is read
// only between checks, so a slow condition such as carriesTone, which records for over a second,
// can run past the limit.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3s) {
    for (auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms)) {
        if (condition()) {
            return true;
        }
    }
    // One last check after the deadline counts a condition that came true during the final sleep,
    // and makes sure that even a limit of zero checks once.
    return condition();
}

// Compares the whole second column, the name, so a source whose name only contains the wanted one
// does not match.
bool sourceExists(const std::string& name) {
    std::istringstream lines(run("pactl list short sources"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, source;
        if (fields >> index >> source && source == name) {
            return true;
        }
    }
    return false;
}

// The module lines of `pactl list short modules` that carry the microphone's owner property.
std::vector<std::string> ownedModules() {
    std::vector<std::string> found;
    std::istringstream lines(run("pactl list short modules"));
    for (std::string line; std::getline(lines, line);) {
        // Modules of every owner are kept, those of a dead process included; tests that care whose
        // they are compare the owner's text.
        if (audiolib::ownerIn(line)) {
            found.push_back(line);
        }
    }
    return found;
}

// pipewire-pulse reports its server name as PulseAudio "on PipeWire", which PulseAudio's own
// daemon does not.
bool onPipeWire() {
    return run("pactl info").find("on PipeWire") != std::string::npos;
}

// How many sources of the board's microphone's name the server lists.
int microphones() {
    int count = 0;
    std::istringstream lines(run("pactl list short sources"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, source;
        // Adds 1 or 0 for each line. A line with fewer than two fields fails the extraction and
        // adds 0. Counting, where sourceExists stops at the first match, lets a test notice a
        // second microphone of the same name.
        count += fields >> index >> source && source == audiolib::kBoardMicrophoneName;
    }
    return count;
}

// The level is a fraction of full scale, from 0 to 1. Both values stay 0 when too little was
// recorded, which carriesTone takes as no tone.
struct Heard {
    double rms = 0;
    double hz = 0;
};

// A second of the source, after a quarter of a second to settle, as mono 48 kHz: its level and
// its frequency from the zero crossings.
Heard record(const std::string& source) {
    constexpr int kRate = 48000;
    // 48000 samples of 2 bytes for 5/4 of a second make 120000 bytes, or 60000 samples; the first
    // 12000 are skipped below.
    const std::size_t bytes = kRate * 2 * 5 / 4;
    // parec would record without end; head takes the bytes wanted and closes the pipe, which stops
    // it. With a source that cannot be recorded the result is short or empty.
    const std::string raw = run("parec -d " + source +
                                " --raw --format=s16le --rate=48000 --channels=1 --latency-msec=20"
                                " 2>/dev/null | head -c " +
                                std::to_string(bytes));
    Heard heard;
    const std::size_t first = kRate / 4;
    const std::size_t count = raw.size() / 2;
    // At least two samples must follow the skipped part, so the divisions below never divide by
    // zero and there is a pair to compare.
    if (count <= first + 1) {
        return heard;
    }
    double sum = 0;
    int crossings = 0;
    std::int16_t previous = 0;
    for (std::size_t i = first; i < count; ++i) {
        std::int16_t sample;
        // Copied rather than cast, since the character buffer promises no alignment for 16-bit
        // reads.
        std::memcpy(&sample, raw.data() + 2 * i, 2);
        sum += double(sample) * sample;
        // The first sample has no predecessor to compare with. Zero counts as positive, so a wave
        // that touches zero on its way through is one crossing, not two.
        if (i > first && (previous < 0) != (sample < 0)) {
            ++crossings;
        }
        previous = sample;
    }
    const double seconds = double(count - first) / kRate;
    heard.rms = std::sqrt(sum / double(count - first)) / 32768.0;
    // A sine crosses zero twice in each period: 880 crossings in one second give 440 Hz.
    heard.hz = crossings / 2.0 / seconds;
    return heard;
}

bool carriesTone(const std::string& source, double hz) {
    const Heard heard = record(source);
    return heard.rms > 0.01 && std::abs(heard.hz - hz) < hz * 0.05;
}

// A process of its own that holds a microphone (board_microphone_holder) until its input is
// closed, or until it is killed.
class Holder {
public:
    Holder() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard input becomes the read end of the pipe, and this process keeps the
        // write end in input_.
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        // Were the child to keep a copy of the write end, it would not see the end of its input
        // when close() shuts this side.
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        char* argv[] = {const_cast<char*>(MICROPHONE_HOLDER), nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, MICROPHONE_HOLDER, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        input_ = fds[1];
    }
    ~Holder() {
        // close() and kill() set the id to 0, so a holder already ended is not waited for again.
        if (pid_ > 0) {
            close();
        }
    }
    // Closing the input is what tells the child to end, so it comes before the wait; the other
    // order would block. Once this returns the process is gone. The system calls need their
    // leading colons because the methods here hide them.
    void close() {
        ::close(input_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    // The input is closed only after the child has died, so it ends by the signal and gets no
    // chance at the orderly end that close() gives it.
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(input_);
        pid_ = 0;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = 0;
    int input_ = -1;
};

// A stand-in microphone: a null sink NAME fed with a sine tone by a player of its own (in a
// process group of its own, stopped by its id), whose monitor NAME.monitor is the source.
class StandIn {
public:
    StandIn(std::string name, int hz)
        : name_(std::move(name)) {
        // pactl prints the id of the module it loaded, which the destructor needs to unload
        // exactly this one.
        module_ = trimmed(run("pactl load-module module-null-sink sink_name=" + name_));
        // The tone lasts 600 seconds, and pacat plays it into the null sink, from where it reaches
        // the monitor.
        const std::string player = "exec sox -n -t raw -r 48000 -c 2 -e signed -b 16 - synth 600 "
                                   "sine " +
                                   std::to_string(hz) + " vol 0.3 2>/dev/null | pacat -d " + name_ +
                                   " --raw --rate=48000 --channels=2 --format=s16le"
                                   " --latency-msec=20";
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // Group 0 means a new group whose id is the child's own process id. The negative id in the
        // destructor then reaches the shell, sox and pacat together.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                        const_cast<char*>(player.c_str()), nullptr};
        EXPECT_EQ(::posix_spawn(&player_, "/bin/sh", nullptr, &attributes, argv, environ), 0);
        posix_spawnattr_destroy(&attributes);
        // The constructor returns once the monitor is listed, so a test can name it at once; the
        // tone may still need a moment, which is why tests poll for it.
        EXPECT_TRUE(waitFor([this] { return sourceExists(source()); }));
    }
    ~StandIn() {
        ::kill(-player_, SIGTERM);
        ::waitpid(player_, nullptr, 0);
        // The player has been stopped by now, so nothing plays into the sink as it goes.
        run("pactl unload-module " + module_ + " 2>/dev/null");
    }
    std::string source() const { return name_ + ".monitor"; }

private:
    std::string name_;
    std::string module_;
    pid_t player_ = 0;
};

class BoardMicrophoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaultSink_ = trimmed(run("pactl get-default-sink"));
        // pactl prints no name when it reaches no server; failing here keeps the test body from
        // running.
        ASSERT_FALSE(defaultSink_.empty()) << "no server";
        addStandIn();
    }
    void TearDown() override {
        standIn_.reset();
        // A microphone held in a local of the test body is already destroyed here, so whatever
        // still shows after the wait was left behind.
        EXPECT_TRUE(waitFor([] { return ownedModules().empty() && microphones() == 0; }))
            << "left behind: " << ownedModules().size() << " modules, " << microphones()
            << " microphones";
    }

    void addStandIn() {
        standIn_ = std::make_unique<StandIn>("mic", 440);
        run("pactl set-default-source mic.monitor");
        // The server may apply the new default later than pactl returns, so a microphone started
        // too early could still meet the old one.
        ASSERT_TRUE(
            waitFor([] { return trimmed(run("pactl get-default-source")) == "mic.monitor"; }));
    }
    void removeStandIn() { standIn_.reset(); }

    // The callback keeps a pointer to the fixture, so the microphone must not outlive it; as
    // locals of the test body, the microphones go first.
    std::unique_ptr<BoardMicrophone> start(std::string source = "") {
        return BoardMicrophone::start({std::move(source)},
                                      [this](const std::string& reason) { notice_ = reason; });
    }

    std::string defaultSink_;
    std::unique_ptr<StandIn> standIn_;
    // Holds the last reason reported, and stays empty as long as there was none.
    std::optional<std::string> notice_;
};

TEST_F(BoardMicrophoneTest, IsAPlainSourceThatCarriesTheDefaultMicrophoneAndDisturbsNothing) {
    const std::string streamsBefore = run("pactl list short sink-inputs");
    auto microphone = start();
    ASSERT_TRUE(waitFor([] { return sourceExists(audiolib::kBoardMicrophoneName); }));
    EXPECT_TRUE(waitFor([] { return carriesTone(audiolib::kBoardMicrophoneName, 440); }, 5s));

    // The C locale keeps pactl's labels in English, as the searches below need.
    const std::string listing = run("LC_ALL=C pactl list sources");
    const std::size_t at = listing.find("Name: soundboard_mic");
    ASSERT_NE(at, std::string::npos);
    // The entry ends where the next source begins. For the last source find gives npos, and substr
    // cuts the oversized length at the end of the text.
    const std::string entry = listing.substr(at, listing.find("\nSource #", at) - at);
    // Shows that the microphone is listed as a source in its own right, not as some sink's
    // monitor.
    EXPECT_NE(entry.find("Monitor of Sink: n/a"), std::string::npos) << entry;
    EXPECT_NE(entry.find("音效板麦克风"), std::string::npos) << entry;

    EXPECT_EQ(trimmed(run("pactl get-default-source")), "mic.monitor");
    EXPECT_EQ(trimmed(run("pactl get-default-sink")), defaultSink_);
    // The streams of others must be the same lines as before; the board's own are filtered out by
    // name. echo adds a newline to a text that already ends in one, or is empty, so blank lines
    // are dropped on that side.
    EXPECT_EQ(run("pactl list short sink-inputs | grep -v soundboard_mix | grep -v loopback"),
              run("echo \"" + streamsBefore + "\" | grep -v '^$' | grep -v loopback"));
    EXPECT_FALSE(notice_);
}

TEST_F(BoardMicrophoneTest, CarriesTheSourceTheSettingsNameInsteadOfTheDefault) {
    StandIn other("other", 1000);
    auto microphone = start(other.source());
    EXPECT_TRUE(waitFor([] { return carriesTone(audiolib::kBoardMicrophoneName, 1000); }, 5s));
}

TEST_F(BoardMicrophoneTest, FollowsTheDefaultMicrophoneAndItsReturn) {
    auto microphone = start();
    ASSERT_TRUE(waitFor([] { return carriesTone(audiolib::kBoardMicrophoneName, 440); }, 5s));

    {
        StandIn other("other", 1000);
        run("pactl set-default-source " + other.source());
        // The session manager makes the new default in its own time (on a PipeWire that earlier
        // tests restarted and reconfigured, seconds later now and then); the board follows it
        // from then on.
        ASSERT_TRUE(waitFor(
            [&] { return trimmed(run("pactl get-default-source")) == other.source(); }, 10s));
        EXPECT_TRUE(waitFor([] { return carriesTone(audiolib::kBoardMicrophoneName, 1000); }, 10s));
        // The default moves back while the other source still exists, so the switch is caused by
        // the setting and not by a source that vanished.
        run("pactl set-default-source mic.monitor");
    }
    EXPECT_TRUE(waitFor([] { return carriesTone(audiolib::kBoardMicrophoneName, 440); }, 5s));

    // The microphone unplugged and plugged back.
    removeStandIn();
    EXPECT_TRUE(waitFor([] { return !carriesTone(audiolib::kBoardMicrophoneName, 440); }));
    // carriesTone is also false for a missing source, so this tells a silent microphone from one
    // that went away.
    EXPECT_TRUE(sourceExists(audiolib::kBoardMicrophoneName));
    addStandIn();
    EXPECT_TRUE(waitFor([] { return carriesTone(audiolib::kBoardMicrophoneName, 440); }, 5s));
}

TEST_F(BoardMicrophoneTest, GoesWithTheBoardByCloseAndIsClearedAfterAKill) {
    {
        Holder closed;
        ASSERT_TRUE(waitFor([] { return microphones() == 1; }));
        closed.close();
        // Checked without polling: the holder has exited, and its modules must have gone before it
        // did.
        EXPECT_TRUE(ownedModules().empty()) << "a close waits for its modules to go";
        EXPECT_TRUE(waitFor([] { return microphones() == 0; }, 1s));
    }
    Holder killed;
    ASSERT_TRUE(waitFor([] { return microphones() == 1; }));
    killed.kill();
    if (onPipeWire()) {
        // Owned by the board's connection, the node and its links go with the process.
        EXPECT_TRUE(waitFor([] { return microphones() == 0; }, 1s));
        EXPECT_EQ(run("pw-link -l | grep soundboard"), "");
    } else {
        // PulseAudio's modules belong to the server and not to the client that loaded them, so all
        // three outlive the killed process.
        ASSERT_EQ(ownedModules().size(), 3U) << "a killed board cannot remove its modules";
    }

    auto microphone = start();
    EXPECT_TRUE(waitFor([] {
        const auto modules = ownedModules();
        const std::string self = audiolib::currentOwner().text();
        // all_of holds for an empty list, so the count of microphones is what proves that there is
        // one; the owners prove that nothing of the killed process is left.
        return microphones() == 1 &&
               std::all_of(modules.begin(), modules.end(), [&](const std::string& line) {
                   // Reading the owner without a check is fine here, since ownedModules keeps only
                   // lines that have one.
                   return audiolib::ownerIn(line)->text() == self;
               });
    }));
    EXPECT_TRUE(waitFor([] { return carriesTone(audiolib::kBoardMicrophoneName, 440); }, 5s));
}

TEST_F(BoardMicrophoneTest, TwoBoardsGiveOneMicrophoneThatOutlivesTheFirst) {
    Holder first;
    ASSERT_TRUE(waitFor([] { return microphones() == 1; }));
    auto second = start();
    std::this_thread::sleep_for(500ms); // a second board that would make its own has done it by now
    EXPECT_EQ(microphones(), 1);

    first.close();
    // With the first board gone, this process has to provide the microphone itself: still exactly
    // one, with no module of another owner.
    EXPECT_TRUE(waitFor([] {
        const auto modules = ownedModules();
        return microphones() == 1 &&
               std::all_of(modules.begin(), modules.end(), [](const std::string& line) {
                   return audiolib::ownerIn(line)->text() == audiolib::currentOwner().text();
               });
    }));
    EXPECT_TRUE(waitFor([] { return carriesTone(audiolib::kBoardMicrophoneName, 440); }, 5s));
}

TEST_F(BoardMicrophoneTest, ComesBackAfterTheServerRestarts) {
    // The path of the script that starts the server, and the directory it takes as argument, come
    // from the environment.
    const char* restart = std::getenv("SB_PULSE_START");
    const char* dir = std::getenv("SB_PULSE_DIR");
    ASSERT_TRUE(restart && dir);
    auto microphone = start();
    ASSERT_TRUE(waitFor([] { return sourceExists(audiolib::kBoardMicrophoneName); }));

    removeStandIn(); // it goes with the server
    ASSERT_EQ(std::system((std::string(restart) + " " + dir + " >/dev/null 2>&1").c_str()), 0);
    EXPECT_TRUE(waitFor([] { return sourceExists(audiolib::kBoardMicrophoneName); }, 2s));
    addStandIn();
    EXPECT_TRUE(waitFor([] { return carriesTone(audiolib::kBoardMicrophoneName, 440); }, 5s));
}

TEST(BoardMicrophoneOwner, IsReadFromModuleArgumentsAndJudgedByItsProcess) {
    const audiolib::MicrophoneOwner self = audiolib::currentOwner();
    EXPECT_TRUE(audiolib::ownerAlive(self));
    // The owner is found among other properties, with text before and after it.
    EXPECT_EQ(audiolib::ownerIn("sink_properties='device.description=x soundboard.owner=" +
                                self.text() + " priority.session=1'"),
              self);
    // An owner is two numbers joined by a dash, both present and made of digits only. The key must
    // match whole: a prefix as in "x.soundboard.owner" or a longer name as in "soundboard.owners"
    // does not count.
    const struct {
        const char* text;
        bool found;
    } cases[] = {
        {"soundboard.owner=12-34", true},
        {"a=1 soundboard.owner=12-34", true},
        {"x.soundboard.owner=12-34", false},
        {"soundboard.owner=12", false},
        {"soundboard.owner=-34", false},
        {"soundboard.owner=12-", false},
        {"soundboard.owner=1x-34", false},
        {"soundboard.owners=12-34", false},
        {"", false},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(audiolib::ownerIn(row.text).has_value(), row.found) << row.text;
    }
    // The same process id with another start time is another process.
    EXPECT_FALSE(audiolib::ownerAlive({self.pid, self.started + 1}));
}

} // namespace
