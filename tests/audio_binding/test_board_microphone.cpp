// The board's microphone on a private PulseAudio daemon (the audio fixture's sinks), with a
// stand-in microphone of its own: a sine source made the default source.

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

extern char** environ;

namespace {

using namespace std::chrono_literals;
using audiolib::BoardMicrophone;

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
            out.append(buffer, n);
        }
        ::pclose(pipe);
    }
    return out;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3s) {
    for (auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms)) {
        if (condition()) {
            return true;
        }
    }
    return condition();
}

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
        if (audiolib::ownerIn(line)) {
            found.push_back(line);
        }
    }
    return found;
}

struct Heard {
    double rms = 0;
    double hz = 0;
};

// A second of the source, after a quarter of a second to settle, as mono 48 kHz: its level and
// its frequency from the zero crossings.
Heard record(const std::string& source) {
    constexpr int kRate = 48000;
    const std::size_t bytes = kRate * 2 * 5 / 4;
    const std::string raw = run("parec -d " + source +
                                " --raw --format=s16le --rate=48000 --channels=1 --latency-msec=20"
                                " 2>/dev/null | head -c " +
                                std::to_string(bytes));
    Heard heard;
    const std::size_t first = kRate / 4;
    const std::size_t count = raw.size() / 2;
    if (count <= first + 1) {
        return heard;
    }
    double sum = 0;
    int crossings = 0;
    std::int16_t previous = 0;
    for (std::size_t i = first; i < count; ++i) {
        std::int16_t sample;
        std::memcpy(&sample, raw.data() + 2 * i, 2);
        sum += double(sample) * sample;
        if (i > first && (previous < 0) != (sample < 0)) {
            ++crossings;
        }
        previous = sample;
    }
    const double seconds = double(count - first) / kRate;
    heard.rms = std::sqrt(sum / double(count - first)) / 32768.0;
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
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        char* argv[] = {const_cast<char*>(MICROPHONE_HOLDER), nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, MICROPHONE_HOLDER, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        input_ = fds[1];
    }
    ~Holder() {
        if (pid_ > 0) {
            close();
        }
    }
    void close() {
        ::close(input_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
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

class BoardMicrophoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaultSink_ = trimmed(run("pactl get-default-sink"));
        ASSERT_FALSE(defaultSink_.empty()) << "no server";
        addStandIn();
        ASSERT_TRUE(waitFor([] { return sourceExists("mic"); }));
    }
    void TearDown() override {
        if (!standIn_.empty()) {
            run("pactl unload-module " + standIn_);
        }
        EXPECT_TRUE(waitFor([] { return ownedModules().empty(); }))
            << "left behind: " << ownedModules().size();
    }

    void addStandIn() {
        standIn_ = trimmed(run("pactl load-module module-sine-source source_name=mic frequency=440"));
        run("pactl set-default-source mic");
    }
    void removeStandIn() {
        run("pactl unload-module " + standIn_);
        standIn_.clear();
    }

    std::unique_ptr<BoardMicrophone> start(std::string source = "") {
        return BoardMicrophone::start({std::move(source)},
                                      [this](const std::string& reason) { notice_ = reason; });
    }

    std::string defaultSink_;
    std::string standIn_;
    std::optional<std::string> notice_;
};

TEST_F(BoardMicrophoneTest, IsAPlainSourceThatCarriesTheDefaultMicrophoneAndDisturbsNothing) {
    const std::string streamsBefore = run("pactl list short sink-inputs");
    auto microphone = start();
    ASSERT_TRUE(waitFor([] { return sourceExists(audiolib::kBoardMicrophoneName); }));
    EXPECT_TRUE(waitFor([] { return carriesTone(audiolib::kBoardMicrophoneName, 440); }, 5s));

    const std::string listing = run("LC_ALL=C pactl list sources");
    const std::size_t at = listing.find("Name: soundboard_mic");
    ASSERT_NE(at, std::string::npos);
    const std::string entry = listing.substr(at, listing.find("\nSource #", at) - at);
    EXPECT_NE(entry.find("Monitor of Sink: n/a"), std::string::npos) << entry;
    EXPECT_NE(entry.find("音效板麦克风"), std::string::npos) << entry;

    EXPECT_EQ(trimmed(run("pactl get-default-source")), "mic");
    EXPECT_EQ(trimmed(run("pactl get-default-sink")), defaultSink_);
    EXPECT_EQ(run("pactl list short sink-inputs | grep -v soundboard_mix | grep -v loopback"),
              run("echo \"" + streamsBefore + "\" | grep -v '^$' | grep -v loopback"));
    EXPECT_FALSE(notice_);
}

TEST_F(BoardMicrophoneTest, CarriesTheSourceTheSettingsNameInsteadOfTheDefault) {
    const std::string other =
        trimmed(run("pactl load-module module-sine-source source_name=other frequency=1000"));
    {
        auto microphone = start("other");
        EXPECT_TRUE(waitFor([] { return carriesTone(audiolib::kBoardMicrophoneName, 1000); }, 5s));
    }
    run("pactl unload-module " + other);
}

TEST_F(BoardMicrophoneTest, FollowsTheDefaultMicrophoneAndItsReturn) {
    auto microphone = start();
    ASSERT_TRUE(waitFor([] { return carriesTone(audiolib::kBoardMicrophoneName, 440); }, 5s));

    const std::string other =
        trimmed(run("pactl load-module module-sine-source source_name=other frequency=1000"));
    run("pactl set-default-source other");
    EXPECT_TRUE(waitFor([] { return carriesTone(audiolib::kBoardMicrophoneName, 1000); }, 5s));
    run("pactl set-default-source mic");
    run("pactl unload-module " + other);
    EXPECT_TRUE(waitFor([] { return carriesTone(audiolib::kBoardMicrophoneName, 440); }, 5s));

    // The microphone unplugged and plugged back.
    removeStandIn();
    EXPECT_TRUE(waitFor([] { return !carriesTone(audiolib::kBoardMicrophoneName, 440); }));
    EXPECT_TRUE(sourceExists(audiolib::kBoardMicrophoneName));
    addStandIn();
    EXPECT_TRUE(waitFor([] { return carriesTone(audiolib::kBoardMicrophoneName, 440); }, 5s));
}

TEST_F(BoardMicrophoneTest, GoesWithTheBoardByCloseAndIsClearedAfterAKill) {
    {
        Holder closed;
        ASSERT_TRUE(waitFor([] { return ownedModules().size() == 3; }));
        closed.close();
        EXPECT_TRUE(ownedModules().empty()) << "a close waits for its modules to go";
        EXPECT_FALSE(sourceExists(audiolib::kBoardMicrophoneName));
    }
    Holder killed;
    ASSERT_TRUE(waitFor([] { return ownedModules().size() == 3; }));
    killed.kill();
    ASSERT_EQ(ownedModules().size(), 3U) << "a killed board cannot remove its modules";

    auto microphone = start();
    EXPECT_TRUE(waitFor([] {
        const auto modules = ownedModules();
        const std::string self = audiolib::currentOwner().text();
        return modules.size() == 3 &&
               std::all_of(modules.begin(), modules.end(), [&](const std::string& line) {
                   return audiolib::ownerIn(line)->text() == self;
               });
    }));
    EXPECT_TRUE(waitFor([] { return carriesTone(audiolib::kBoardMicrophoneName, 440); }, 5s));
}

TEST_F(BoardMicrophoneTest, TwoBoardsGiveOneMicrophoneThatOutlivesTheFirst) {
    Holder first;
    ASSERT_TRUE(waitFor([] { return ownedModules().size() == 3; }));
    auto second = start();
    std::this_thread::sleep_for(500ms); // a second board that would make its own has done it by now
    EXPECT_EQ(ownedModules().size(), 3U);
    EXPECT_NE(run("pactl list short sources").find("soundboard_mic"), std::string::npos);

    first.close();
    EXPECT_TRUE(waitFor([] {
        const auto modules = ownedModules();
        return modules.size() == 3 &&
               audiolib::ownerIn(modules.front())->text() == audiolib::currentOwner().text();
    }));
    EXPECT_TRUE(waitFor([] { return carriesTone(audiolib::kBoardMicrophoneName, 440); }, 5s));
}

TEST_F(BoardMicrophoneTest, ComesBackAfterTheServerRestarts) {
    const char* restart = std::getenv("SB_PULSE_START");
    const char* dir = std::getenv("SB_PULSE_DIR");
    ASSERT_TRUE(restart && dir);
    auto microphone = start();
    ASSERT_TRUE(waitFor([] { return sourceExists(audiolib::kBoardMicrophoneName); }));

    standIn_.clear(); // goes with the server
    ASSERT_EQ(std::system((std::string(restart) + " " + dir + " >/dev/null 2>&1").c_str()), 0);
    addStandIn();
    EXPECT_TRUE(waitFor([] { return sourceExists(audiolib::kBoardMicrophoneName); }, 2s));
    EXPECT_TRUE(waitFor([] { return carriesTone(audiolib::kBoardMicrophoneName, 440); }, 5s));
}

TEST(BoardMicrophoneOwner, IsReadFromModuleArgumentsAndJudgedByItsProcess) {
    const audiolib::MicrophoneOwner self = audiolib::currentOwner();
    EXPECT_TRUE(audiolib::ownerAlive(self));
    EXPECT_EQ(audiolib::ownerIn("sink_properties='device.description=x soundboard.owner=" +
                                self.text() + " priority.session=1'"),
              self);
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
