// The output session over a scripted server: the test's own thread is the server's event loop
// (each script step holds the loop's lock, as an event does), the server answers or keeps quiet as
// the script says, and the session's timer fires when the script fires it. No real server and no
// sleeps: the only waits are the session's own bounded ones, for a server that keeps quiet.

#include "audiolib/output_session.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace audiolib {
namespace {

using namespace std::chrono_literals;
using Clock = OutputSession::Clock;

// Scripts multiply this by kRestAfter.count(), taken as seconds, to pull exactly the frames of
// silence after which a stream rests.
constexpr unsigned kRate = 48000;

// A renderer whose sound the script turns on and off: it counts its frames, and the cut-offs.
class ScriptedSound : public AudioRenderer {
public:
    void render(float* out, std::size_t frames) override {
        // The output is interleaved stereo, so it holds two floats a frame.
        std::fill_n(out, 2 * frames, sounding ? 0.5f : 0.0f);
        position_ += frames;
        if (sounding) {
            // Moves only while sounding, so position_ - heardUntil_ is the length of the silence
            // so far. Neither counter goes back at a cut-off, so both run on from one stream to
            // the next.
            heardUntil_ = position_;
        }
    }
    std::uint64_t position() const override { return position_; }
    std::uint64_t heardUntil() const override { return heardUntil_; }
    void cutOff() override { ++cutOffs; }

    bool sounding = false;
    int cutOffs = 0;

private:
    std::uint64_t position_ = 0;
    std::uint64_t heardUntil_ = 0;
};

// A server as the script plays it. While it answers, a connection, a listing and a stream are
// answered at once; while it keeps quiet, nothing is; while it is down, a connection fails.
class ScriptedServer : public OutputSession {
public:
    enum class Mood { Answers, Quiet, Down };

    explicit ScriptedServer(std::vector<OutputDevice> devices)
        : devices_(std::move(devices)) {
        // The session is started here and not in a base constructor, because virtual calls reach
        // this class's hooks only once its own part is being built. The members are ready by now,
        // so connect() can answer at once with devices_.
        Lock lock(*this);
        start(lock);
    }
    ~ScriptedServer() override {
        // Ends the session while the hooks and the members still exist. The lock is let go at the
        // end of this body, before loop_ is destroyed.
        Lock lock(*this);
        finish(lock);
    }

    std::string driver() override { return "scripted"; }
    void changed() override { ++changes_; }

    // ---- The script ----
    void becomes(Mood mood) {
        Lock lock(*this);
        // Set before the session hears of the change, so a hook it calls in response already sees
        // the new mood.
        mood_ = mood;
        // A link that has failed already is not reported lost twice.
        if (mood == Mood::Down && link(lock) != Link::Failed) {
            lost(lock);
        }
        // Only an attempt still waiting is answered here. After a failed link the new mood shows
        // at the next connect(), so a script must fire the timer as well.
        if (mood == Mood::Answers && link(lock) == Link::Connecting) {
            answer(lock);
        }
    }
    void fireTimer() {
        Lock lock(*this);
        ASSERT_TRUE(timer_) << "no timer set";
        // Cleared before the session is told, because timerFired() may set the next timer, which a
        // later reset would wipe out. The clock is not consulted: the timer fires whenever the
        // script says so.
        timer_.reset();
        timerFired(lock);
    }
    void plug(const OutputDevice& device) {
        Lock lock(*this);
        devices_.push_back(device);
        // The session is handed the whole list again, not just the newcomer.
        listed(lock, devices_);
    }
    void unplug(const std::string& id) {
        Lock lock(*this);
        std::erase_if(devices_, [&](const OutputDevice& d) { return d.id == id; });
        // The stream's loss is reported before the new list, and only if the stream was on the
        // device that went. Unplugging another device changes the list alone.
        if (streamDevice_ && streamDevice_ == id) {
            streamLost(lock);
        }
        listed(lock, devices_);
    }
    // The server asks for sound; a silent stream rests, and the next change wakes it.
    void pull(std::size_t frames) {
        Lock lock(*this);
        ASSERT_TRUE(streamIsReady(lock)) << "no stream to pull from";
        // Must come before the render below: a stream still resting there renders nothing, and its
        // renderer's position stands still.
        if (resting(lock) && changes_ != changesSeen_) {
            woke(lock);
        }
        // Changes up to this pull now count as seen, whether or not the stream was resting, so
        // only a later one can wake it.
        changesSeen_ = changes_;
        if (!resting(lock)) {
            std::vector<float> out(2 * frames);
            request(lock)->renderer->render(out.data(), frames);
        }
        // Asked after the render has moved the position, so a pull that completes the needed
        // silence puts the stream to rest within the same call.
        if (restDue(lock)) {
            rested(lock);
        }
    }
    bool rests() {
        Lock lock(*this);
        return resting(lock);
    }
    std::optional<Clock::time_point> timer() {
        Lock lock(*this);
        return timer_;
    }

    // ---- What the session did ----
    int connects = 0;
    int streamsMade = 0;
    std::optional<std::string> streamDevice_; // the stream's device id ("" for the default)
    int fades = 0;
    int fadesHeard = 0;

protected:
    // loop_ is not recursive. A hook that is handed a Lock runs with the mutex already held, so it
    // must pass that lock on and never make a second one.
    void lockLoop() override { loop_.lock(); }
    void unlockLoop() override { loop_.unlock(); }
    void setTimer(const Lock&, Clock::time_point at) override {
        // The session passes the largest time point to mean no timer; it is kept as an empty
        // optional, which fireTimer() refuses and Seen::timerSet reads as false.
        timer_ = at == Clock::time_point::max() ? std::nullopt : std::optional(at);
    }
    bool connect(const Lock& lock) override {
        ++connects;
        if (mood_ == Mood::Down) {
            // False means the attempt failed at once. True means it is under way: answered
            // already, before this call returns, or left open by a quiet server until the timer
            // gives it up.
            return false;
        }
        if (mood_ == Mood::Answers) {
            answer(lock);
        }
        return true;
    }
    void disconnect(const Lock&) override {}
    bool makeStream(const Lock& lock, const Request& request) override {
        ++streamsMade;
        streamDevice_ = request.device.value_or("");
        // Count and device are recorded first, so they stand even when a quiet server never makes
        // the stream ready.
        if (mood_ == Mood::Answers) {
            streamReady(lock);
        }
        return true;
    }
    // An empty streamDevice_ is how the tests see that no stream is left.
    void dropStream(const Lock&) override { streamDevice_.reset(); }
    // A resting stream that no change has reached since has no fade to play.
    bool fadeOut(Lock& lock) override {
        if (resting(lock) && changes_ == changesSeen_) {
            return false;
        }
        ++fades;
        return true;
    }
    // An answering server has taken the fade in at once; a quiet one keeps the question.
    std::optional<Clock::duration> fadeTaken(Lock& lock, Clock::time_point until) override {
        asked(lock);
        if (mood_ == Mood::Answers) {
            heard(lock);
            ++fadesHeard;
            return Clock::duration::zero();
        }
        // The wait may return early, so it is repeated until the earlier of the caller's limit and
        // the session's own has passed. The script's only thread is in here, so no answer can
        // arrive meanwhile.
        while (waitUntil(lock, std::min(until, givenUpAt(lock)))) {
        }
        // Empty means the server never said it took the fade, so fadesHeard stays behind fades.
        return std::nullopt;
    }

private:
    void answer(const Lock& lock) {
        // The connection is reported before its list of devices, the order in which a server would
        // give them.
        connected(lock);
        listed(lock, devices_);
    }

    std::mutex loop_;
    Mood mood_ = Mood::Answers;
    // The server's own list, which outlives a lost link: the session shows no devices while the
    // server is down, then gets these again.
    std::vector<OutputDevice> devices_;
    std::optional<Clock::time_point> timer_;
    int changes_ = 0;
    int changesSeen_ = 0;
};

const OutputDevice kA{"a", "Speakers A"};
const OutputDevice kB{"b", "Speakers B"};

// What a state looks like from outside: the API's answers and the server's view.
struct Seen {
    bool running;
    // The session's list, not the server's: 0 while the link is down, though the server still
    // holds both devices.
    std::size_t devices;
    int streamsMade;
    std::optional<std::string> streamDevice;
    int cutOffs;
    bool resting;
    // Set while a retry or the limit of an attempt is pending. A missing device needs none,
    // because a new listing brings it back.
    bool timerSet;
};

struct State {
    const char* name;
    Seen seen;
    // Brings a session opened on device "b" (listed) into the state.
    void (*script)(ScriptedServer&, ScriptedSound&);
};

void nothing(ScriptedServer&, ScriptedSound&) {}

// The counts run from the server's construction, so the open itself accounts for one stream and
// one cut-off in each row; a row with 2 has had its stream made again.
const State kStates[] = {
    {"open, answering", {true, 2, 1, "b", 1, false, false}, nothing},
    {"gone",
     {false, 0, 1, std::nullopt, 1, false, true},
     [](ScriptedServer& s, ScriptedSound&) { s.becomes(ScriptedServer::Mood::Down); }},
    {"still gone after a retry",
     {false, 0, 1, std::nullopt, 1, false, true},
     [](ScriptedServer& s, ScriptedSound&) {
         s.becomes(ScriptedServer::Mood::Down);
         // The retry finds the server still down, so connect() returns false and another retry is
         // set.
         s.fireTimer();
     }},
    {"back",
     {true, 2, 2, "b", 2, false, false},
     [](ScriptedServer& s, ScriptedSound&) {
         s.becomes(ScriptedServer::Mood::Down);
         s.becomes(ScriptedServer::Mood::Answers);
         // The change of mood alone does nothing to a failed link; this retry connects and makes
         // the second stream.
         s.fireTimer();
     }},
    {"silent server, connecting",
     {false, 0, 1, std::nullopt, 1, false, true},
     [](ScriptedServer& s, ScriptedSound&) {
         s.becomes(ScriptedServer::Mood::Down);
         s.becomes(ScriptedServer::Mood::Quiet);
         s.fireTimer();
     }},
    {"silent server given up",
     {false, 0, 1, std::nullopt, 1, false, true},
     [](ScriptedServer& s, ScriptedSound&) {
         s.becomes(ScriptedServer::Mood::Down);
         s.becomes(ScriptedServer::Mood::Quiet);
         s.fireTimer();
         // The first firing started an attempt that got no answer; this one gives it up and leaves
         // a retry pending, so from outside it looks like the state before.
         s.fireTimer();
     }},
    {"silent server answering late",
     {true, 2, 2, "b", 2, false, false},
     [](ScriptedServer& s, ScriptedSound&) {
         s.becomes(ScriptedServer::Mood::Down);
         s.becomes(ScriptedServer::Mood::Quiet);
         s.fireTimer();
         // No timer is fired here: the attempt is still open, so becomes() answers it directly.
         s.becomes(ScriptedServer::Mood::Answers);
     }},
    {"device gone",
     {false, 1, 1, std::nullopt, 1, false, false},
     [](ScriptedServer& s, ScriptedSound&) { s.unplug("b"); }},
    {"device back",
     {true, 2, 2, "b", 2, false, false},
     [](ScriptedServer& s, ScriptedSound&) {
         s.unplug("b");
         s.plug(kB);
     }},
    {"playing",
     {true, 2, 1, "b", 1, false, false},
     [](ScriptedServer& s, ScriptedSound& sound) {
         sound.sounding = true;
         // Twice the frames that would bring a rest, but heardUntil_ keeps up with position_, so
         // no silence builds up.
         s.pull(kRate * OutputSession::kRestAfter.count() * 2);
     }},
    {"resting",
     {true, 2, 1, "b", 1, true, false},
     [](ScriptedServer& s, ScriptedSound&) { s.pull(kRate * OutputSession::kRestAfter.count()); }},
    {"not resting before the silence is long enough",
     {true, 2, 1, "b", 1, false, false},
     [](ScriptedServer& s, ScriptedSound& sound) {
         sound.sounding = true;
         s.pull(kRate);
         sound.sounding = false;
         // One frame short: the silence counts from the end of the second that sounded, not from
         // the start of the stream.
         s.pull(kRate * OutputSession::kRestAfter.count() - 1);
     }},
    {"woken",
     {true, 2, 1, "b", 1, false, false},
     [](ScriptedServer& s, ScriptedSound& sound) {
         s.pull(kRate * OutputSession::kRestAfter.count());
         sound.sounding = true;
         // Without this the pull would find nothing new, leave the stream resting and render no
         // frames.
         s.changed();
         s.pull(256);
     }},
    {"a new stream after a rest is given its own silence",
     {true, 2, 2, "b", 2, false, false},
     [](ScriptedServer& s, ScriptedSound&) {
         s.pull(kRate * OutputSession::kRestAfter.count());
         s.unplug("b");
         s.plug(kB);
         // The renderer has been silent since frame 0, already longer than kRestAfter. The stream
         // stays awake only if its silence is counted from its own start, which makes it 256
         // frames.
         s.pull(256);
     }},
};

class SessionStates : public ::testing::TestWithParam<State> {};

TEST_P(SessionStates, LookAsTheyShould) {
    ScriptedServer server({kA, kB});
    ScriptedSound sound;
    const std::string b = "b";
    ASSERT_TRUE(server.open(&b, kRate, sound));
    GetParam().script(server, sound);
    const Seen& want = GetParam().seen;
    EXPECT_EQ(server.running(), want.running);
    EXPECT_EQ(server.devices().size(), want.devices);
    EXPECT_EQ(server.streamsMade, want.streamsMade);
    EXPECT_EQ(server.streamDevice_, want.streamDevice);
    EXPECT_EQ(sound.cutOffs, want.cutOffs) << "each new stream starts with nothing stale";
    EXPECT_EQ(server.rests(), want.resting);
    EXPECT_EQ(server.timer().has_value(), want.timerSet);
}

INSTANTIATE_TEST_SUITE_P(, SessionStates, ::testing::ValuesIn(kStates), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c) {
        // GoogleTest takes only letters, digits and underscores in a test name, so "open,
        // answering" becomes "open__answering". Two states must not come out the same.
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
});

TEST(SessionOpen, ADeviceNotListedYetIsWaitedForAndPlayedOnOnceItComes) {
    ScriptedServer server({kA});
    ScriptedSound sound;
    const std::string b = "b";
    ASSERT_TRUE(server.open(&b, kRate, sound)) << "an absent device is opened all the same";
    EXPECT_FALSE(server.running());
    EXPECT_EQ(server.streamsMade, 0) << "never on another device meanwhile";
    // A new listing that still lacks the wanted device must not start a stream.
    server.plug({"c", "Speakers C"});
    EXPECT_EQ(server.streamsMade, 0);
    server.plug(kB);
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.streamDevice_, "b");
}

TEST(SessionOpen, ABoardOpenedBeforeItsServerPlaysOnceTheServerAnswers) {
    ScriptedServer server({kA});
    server.becomes(ScriptedServer::Mood::Down);
    // The retry fails too, so the board is opened with no link and only a timer pending.
    server.fireTimer();
    ScriptedSound sound;
    EXPECT_TRUE(server.devices().empty());
    ASSERT_TRUE(server.open(nullptr, kRate, sound));
    EXPECT_FALSE(server.running());
    server.becomes(ScriptedServer::Mood::Answers);
    server.fireTimer();
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.streamDevice_, "");
    // The open made no stream, so the only cut-off is that of the stream made after the retry.
    EXPECT_EQ(sound.cutOffs, 1);
}

TEST(SessionOpen, OnlyOneOpenAtATime) {
    ScriptedServer server({kA});
    ScriptedSound sound;
    ASSERT_TRUE(server.open(nullptr, kRate, sound));
    EXPECT_FALSE(server.open(nullptr, kRate, sound));
    server.close(0ms);
    EXPECT_TRUE(server.open(nullptr, kRate, sound));
}

// A server that keeps quiet at the open: the open returns after its bounded wait, open.
TEST(SessionOpen, AQuietServerDoesNotKeepTheOpenWaitingForever) {
    ScriptedServer server({kA});
    server.becomes(ScriptedServer::Mood::Down);
    // Going quiet does not break a link that is up, so the server goes down first; the retry below
    // then starts an attempt that stays unanswered.
    server.becomes(ScriptedServer::Mood::Quiet);
    server.fireTimer();
    ScriptedSound sound;
    ASSERT_TRUE(server.open(nullptr, kRate, sound));
    EXPECT_FALSE(server.running());
    EXPECT_EQ(server.streamsMade, 0);
}

// Each retry waits twice as long as the one before, up to the longest; an answer starts the
// count again.
TEST(SessionReconnect, BacksOffUpToTheLongestRetryAndStartsAgainOnceAnswered) {
    ScriptedServer server({kA});
    const auto retryAfter = [&](auto step) {
        const auto before = Clock::now();
        step();
        const auto after = Clock::now();
        const auto at = server.timer();
        EXPECT_TRUE(at);
        // The session read the clock somewhere between before and after, so the delay it chose
        // lies between these two values. If a step takes 2 ms, a delay of 50 ms gives a least of
        // 48 ms or more and a most of 52 ms or less.
        return std::pair(*at - after, *at - before);
    };
    // Doubling 800 ms would give 1600 ms, so the limit of 1000 ms applies; its second entry shows
    // that the delay stays there.
    const std::chrono::milliseconds kWanted[] = {50ms, 100ms, 200ms, 400ms, 800ms, 1000ms, 1000ms};
    // The loss itself sets the first retry. Each pass below checks the delay in hand and then
    // fires the timer to get the next one.
    auto [least, most] = retryAfter([&] { server.becomes(ScriptedServer::Mood::Down); });
    for (std::size_t i = 0; i < std::size(kWanted); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(least, kWanted[i]);
        EXPECT_GE(most, kWanted[i]);
        std::tie(least, most) = retryAfter([&] { server.fireTimer(); });
    }
    server.becomes(ScriptedServer::Mood::Answers);
    server.fireTimer();
    std::tie(least, most) = retryAfter([&] { server.becomes(ScriptedServer::Mood::Down); });
    EXPECT_LE(least, OutputSession::kFirstRetry);
    EXPECT_GE(most, OutputSession::kFirstRetry);
}

// An attempt the server never answers is given up when the timer fires, and tried again.
TEST(SessionReconnect, AnUnansweredAttemptIsGivenUpAndTriedAgain) {
    ScriptedServer server({kA});
    server.becomes(ScriptedServer::Mood::Down);
    server.becomes(ScriptedServer::Mood::Quiet);
    server.fireTimer();
    // Counts the connection made at construction too, so only the difference matters below.
    const int attempts = server.connects;
    server.fireTimer(); // the attempt's limit: given up
    EXPECT_EQ(server.connects, attempts);
    server.fireTimer(); // the retry
    EXPECT_EQ(server.connects, attempts + 1);
}

struct Closing {
    const char* name;
    ScriptedServer::Mood mood;
    bool rest;
    int fades;
    int fadesHeard;
};

const Closing kClosings[] = {
    {"answering: the fade is played", ScriptedServer::Mood::Answers, false, 1, 1},
    {"quiet: the fade is given up", ScriptedServer::Mood::Quiet, false, 1, 0},
    {"resting: nothing to fade", ScriptedServer::Mood::Answers, true, 0, 0},
};

class SessionClose : public ::testing::TestWithParam<Closing> {};

TEST_P(SessionClose, EndsTheStreamWithinItsLimit) {
    const Closing& c = GetParam();
    ScriptedServer server({kA});
    ScriptedSound sound;
    ASSERT_TRUE(server.open(nullptr, kRate, sound));
    if (c.rest) {
        // Done while the server still answers, since pull() needs a stream that is ready.
        server.pull(kRate * OutputSession::kRestAfter.count());
        ASSERT_TRUE(server.rests());
    }
    // Changed only once the stream is up, so a quiet server fails to answer the fade and nothing
    // before it.
    server.becomes(c.mood);
    server.close(1000ms);
    EXPECT_EQ(server.fades, c.fades);
    EXPECT_EQ(server.fadesHeard, c.fadesHeard);
    EXPECT_FALSE(server.streamDevice_) << "the stream is ended";
    EXPECT_FALSE(server.running());
}

INSTANTIATE_TEST_SUITE_P(, SessionClose, ::testing::ValuesIn(kClosings), [](const auto& info) {
    // The part before the colon names the test, as in "answering". It must be unique and free of
    // spaces, which GoogleTest does not allow in a name.
    return std::string(info.param.name).substr(0, std::string(info.param.name).find(':'));
});

TEST(SessionCloseAtOnce, WaitsForNoFade) {
    ScriptedServer server({kA});
    ScriptedSound sound;
    ASSERT_TRUE(server.open(nullptr, kRate, sound));
    server.close(0ms);
    // This server answers and its stream is not resting, so a close with time to spare would have
    // played a fade; the limit of zero alone rules it out.
    EXPECT_EQ(server.fades, 0);
    EXPECT_FALSE(server.running());
}

} // namespace
} // namespace audiolib
