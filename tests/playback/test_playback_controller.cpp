/*
 * Checks the exact library calls made when a clip is played, stopped or changed in volume, against
 * a fake that records them. The current stream handle and the volume are globals that carry over
 * from call to call: a press stops and frees the stored handle, then plays the new stream at the
 * stored volume. Tests choose the handles that the fake gives out, so each call can be traced to
 * its stream.
 */
#include "audiolib/bass.h"
#include "playback/playback_controller.h"
#include "tests/support/fake_audio_library.h"

#include <gtest/gtest.h>

namespace {

// Two clips as embedded blocks: marker, length, bytes.
alignas(4) const unsigned char kClipA[] = {1, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFB, 0x90, 0x44};
// The second group of four bytes is the length, low byte first: 2, for the two bytes that follow.
alignas(4) const unsigned char kClipB[] = {1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xF3};
const ByteBlock clipA{kClipA};
const ByteBlock clipB{kClipB};

// The library is handed a pointer to the clip's own bytes, so the expected argument is an address
// and not a copy of the data.
std::int64_t Address(const ByteBlock& clip) {
    return std::int64_t(clip.content());
}

AudioCall Call(const char* name, std::vector<std::int64_t> arguments, float value = 0) {
    return {name, std::move(arguments), value};
}
// The calls one press must make, in order. The old handle goes before the new stream is created,
// the 1 given to play restarts it from the beginning, and the volume is set on the new handle.
std::vector<AudioCall> PlaySequence(std::uint32_t old, const ByteBlock& clip, std::uint32_t handle,
                                    float volume) {
    return {Call("BASS_ChannelStop", {old}), Call("BASS_StreamFree", {old}),
            Call("BASS_StreamCreateFile", {1, Address(clip), 0, std::int64_t(clip.size()), 0}),
            Call("BASS_ChannelPlay", {handle, 1}),
            Call("BASS_ChannelSetAttribute", {handle, BASS_ATTRIBUTE_VOLUME}, volume)};
}

class PlaybackTest : public testing::Test {
protected:
    // Both globals outlive a test; without the reset, a handle left by one test would turn up in
    // the next one's stop and free calls.
    void SetUp() override {
        CurrentStream = 0;
        CurrentVolume = 0.0f;
    }
    FakeAudioLibrary audio;
};

} // namespace

TEST_F(PlaybackTest, CreationStepSetsFullVolumeAndTheSliderAtItsTop) {
    EXPECT_EQ(InitVolume(), 50);
    EXPECT_EQ(CurrentVolume, 1.0f);
    EXPECT_TRUE(audio.calls().empty());
}

TEST_F(PlaybackTest, PressSequences) {
    audio.setStreamHandles({7, 8, 9});
    CurrentVolume = 1.0f;

    PlayClip(clipA); // the first press passes handle 0 to stop and free
    PlayClip(clipA); // the same button again: a new stream from the start
    PlayClip(clipB); // another button cuts the first off
    // Each press frees the handle that the press before received: 0, then 7, then 8, which leaves
    // 9 as the current one.
    std::vector<AudioCall> expected = PlaySequence(0, clipA, 7, 1.0f);
    for (const AudioCall& call : PlaySequence(7, clipA, 8, 1.0f))
        expected.push_back(call);
    for (const AudioCall& call : PlaySequence(8, clipB, 9, 1.0f))
        expected.push_back(call);
    EXPECT_EQ(audio.calls(), expected);
    EXPECT_EQ(CurrentStream, 9u);
}

TEST_F(PlaybackTest, StopTwiceKeepsTheHandleAndPassesItAgain) {
    audio.setStreamHandles({5});
    PlayClip(clipA);
    audio.clearCalls();
    StopPlayback();
    StopPlayback();
    const std::vector<AudioCall> expected = {
        Call("BASS_ChannelStop", {5}), Call("BASS_StreamFree", {5}), Call("BASS_ChannelStop", {5}),
        Call("BASS_StreamFree", {5})};
    EXPECT_EQ(audio.calls(), expected);
    EXPECT_EQ(CurrentStream, 5u);
}

TEST_F(PlaybackTest, FailedCreationLeavesZeroAndHarmlessCalls) {
    // Handle 0 is how the library reports a failed creation. Stream 12 is still stopped and freed,
    // and the play and volume calls go out with 0.
    audio.setStreamHandles({0});
    CurrentStream = 12;
    CurrentVolume = 0.5f;
    PlayClip(clipB);
    EXPECT_EQ(CurrentStream, 0u);
    EXPECT_EQ(audio.calls(), PlaySequence(12, clipB, 0, 0.5f));
}

TEST_F(PlaybackTest, SliderPositionsGiveTheirVolumes) {
    struct Row {
        int position;
        float volume;
    };
    InitVolume();
    CurrentStream = 33; // played, ended or freed: the volume reaches it all the same
    // The volume is the position divided by 50, so 25 gives 0.5. Position 49 has to stay last, as
    // its 0.98 is what the clip played below must start with.
    for (const Row row : {Row{25, 0.5f}, Row{1, 0.02f}, Row{50, 1.0f}, Row{49, 0.98f}}) {
        audio.clearCalls();
        ApplySliderVolume(row.position);
        EXPECT_EQ(CurrentVolume, row.volume) << row.position;
        EXPECT_EQ(audio.calls(),
                  std::vector<AudioCall>{
                      Call("BASS_ChannelSetAttribute", {33, BASS_ATTRIBUTE_VOLUME}, row.volume)});
    }
    // The next clip starts at the volume the slider chose.
    audio.setStreamHandles({40});
    audio.clearCalls();
    PlayClip(clipA);
    EXPECT_EQ(audio.calls().back(),
              Call("BASS_ChannelSetAttribute", {40, BASS_ATTRIBUTE_VOLUME}, 0.98f));
}

TEST_F(PlaybackTest, MovingTheSliderWithNothingPlayingOnlyChangesTheVolume) {
    // The handle is still 0 from SetUp, and the attribute call is made with it all the same; 10 /
    // 50 gives 0.2.
    ApplySliderVolume(10);
    EXPECT_EQ(CurrentVolume, 0.2f);
    EXPECT_EQ(audio.calls(), std::vector<AudioCall>{Call("BASS_ChannelSetAttribute",
                                                         {0, BASS_ATTRIBUTE_VOLUME}, 0.2f)});
}
