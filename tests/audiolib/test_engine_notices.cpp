// A press is one change to what is heard: the calls that cannot change it tell the output
// nothing, so an output holding a queue of mixed sound does not mix it again for them.

#include "audiolib/audio_engine.h"
#include "audiolib/bass.h"
#include "audiolib/pull_backend.h"
#include "tests/audiolib/fixture_files.h"

#include <functional>
#include <gtest/gtest.h>

namespace audiolib {
namespace {

// The tests call pull themselves, in the place of a device, and read how often changed was called.
class CountingOutput : public PullBackend {
public:
    CountingOutput()
        : PullBackend({}) {}
    void changed() override { ++notices; }
    int notices = 0;
};

class EngineNotices : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.init(1, 44100)); }
    std::uint32_t create() { return engine.createStream(true, clip.data(), 0, clip.size()); }
    // A stream the output has taken, playing or stopped.
    std::uint32_t taken(bool playing) {
        const auto h = create();
        engine.play(h, true);
        // The output takes the stream between play and stop; without this pull the stop would
        // reach a stream that was never heard. The pull further down lets the output take the stop
        // too.
        output.pull(256);
        if (!playing) {
            engine.stop(h);
        }
        output.pull(256);
        return h;
    }

    // Declared before the engine, which is given it at construction, and so destroyed after it.
    CountingOutput output;
    AudioEngine engine{output};
    const std::vector<std::uint8_t> clip = testing::readFixture("tone_1k_44100");
};

TEST_F(EngineNotices, OnlyCallsThatCanChangeWhatIsHeardTellTheOutput) {
    using Call = std::function<bool(AudioEngine&, std::uint32_t)>;
    const Call play = [](AudioEngine& e, std::uint32_t h) { return e.play(h, true); };
    const Call resume = [](AudioEngine& e, std::uint32_t h) { return e.play(h, false); };
    const Call stop = [](AudioEngine& e, std::uint32_t h) { return e.stop(h); };
    const Call free = [](AudioEngine& e, std::uint32_t h) { return e.freeStream(h); };
    const Call volume = [](AudioEngine& e, std::uint32_t h) {
        return e.setAttribute(h, BASS_ATTRIBUTE_VOLUME, 0.5f);
    };
    // A stream has volume 1.0 from the start, so this call succeeds without changing anything.
    const Call sameVolume = [](AudioEngine& e, std::uint32_t h) {
        return e.setAttribute(h, BASS_ATTRIBUTE_VOLUME, 1.0f);
    };
    enum class Stream { New, Playing, Stopped, Freed };
    const struct {
        const char* what;
        Stream stream;
        Call call;
        bool succeeds;
        // Kept apart from succeeds, since a call can succeed and change nothing that is heard:
        // stopping a new stream returns true with 0 notices.
        int notices;
    } kCases[] = {
        {"play a new stream", Stream::New, play, true, 1},
        {"stop a new stream", Stream::New, stop, true, 0},
        {"free a new stream", Stream::New, free, true, 0},
        {"turn a new stream down", Stream::New, volume, true, 0},
        {"restart a playing stream", Stream::Playing, play, true, 1},
        {"resume a playing stream", Stream::Playing, resume, true, 1},
        {"stop a playing stream", Stream::Playing, stop, true, 1},
        {"free a playing stream", Stream::Playing, free, true, 1},
        {"turn a playing stream down", Stream::Playing, volume, true, 1},
        {"keep a playing stream's volume", Stream::Playing, sameVolume, true, 0},
        {"play a stopped stream", Stream::Stopped, resume, true, 1},
        {"stop a stopped stream", Stream::Stopped, stop, true, 0},
        {"free a stopped stream", Stream::Stopped, free, true, 0},
        {"free a freed stream", Stream::Freed, free, false, 0},
        {"play a freed stream", Stream::Freed, play, false, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::uint32_t h = 0;
        switch (c.stream) {
        case Stream::New:
            h = create();
            break;
        case Stream::Playing:
            h = taken(true);
            break;
        case Stream::Stopped:
            h = taken(false);
            break;
        case Stream::Freed:
            h = taken(false);
            engine.freeStream(h);
            break;
        }
        // Preparing the stream sends notices of its own, so counting starts here.
        output.notices = 0;
        EXPECT_EQ(c.call(engine, h), c.succeeds);
        EXPECT_EQ(output.notices, c.notices);
        // Leaves no stream behind for the next case. For one already freed the call fails, which
        // does not matter here.
        engine.freeStream(h);
        output.pull(1024);
    }
}

// Stop and free the stream heard, create, play from the start, set the volume: the stop and the
// play are heard, nothing else.
TEST_F(EngineNotices, APressOverAPlayingClipSendsTwo) {
    std::uint32_t current = 0;
    // The first round has no stream yet: stop and free get 0 and send nothing, so only the play
    // counts. Later rounds add the stop of the stream heard, which makes 2; the free that follows
    // finds it stopped already.
    const int expected[] = {1, 2, 2};
    for (const int notices : expected) {
        output.notices = 0;
        engine.stop(current);
        engine.freeStream(current);
        current = create();
        engine.play(current, true);
        // Comes before the next pull and adds no notice to that of the play, unlike a volume
        // change on a stream the output has taken.
        engine.setAttribute(current, BASS_ATTRIBUTE_VOLUME, 0.5f);
        EXPECT_EQ(output.notices, notices);
        // Lets the output take the new stream, so that the next stop changes what is heard.
        output.pull(2048);
    }
}

} // namespace
} // namespace audiolib
