#pragma once

// Locking rules of the mixer
//
// 1. One mutex, `lock_`, guards every channel: its state, envelope, volume and source. The output
//    thread holds it for one whole render() call, which is where all decoding and resampling
//    happen. API calls hold it only to read or set a channel's flags and to link or unlink a
//    channel, so the lock is always short.
// 2. No API call decodes, builds or destroys a source while holding `lock_`: a new channel is
//    built before it is linked, and a freed one is destroyed after it is unlinked. A channel that
//    was audible when freed loses its source at once (its bytes are never read after the free)
//    and fades out from the frames it had decoded ahead; render() then moves it to `finished_`,
//    which the next API call empties outside the lock.
// 3. render() never allocates: each channel decodes into its own buffer made at creation, and
//    finished channels move between lists by splicing.
// 4. Whoever opens or closes the output holds no mixer lock meanwhile: closing waits for a
//    running render() to return, and that render() may be waiting for `lock_`.
// 5. The engine's open/close mutex is taken before `lock_`, never after it.

#include "audiolib/output_backend.h"
#include "audiolib/sample_source.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace audiolib {

// Mixes the playing streams in 32-bit float stereo, each with its own volume. Starts, stops,
// restarts and volume changes follow a linear ramp of 4 ms, so none of them clicks.
class Mixer : public AudioRenderer {
public:
    explicit Mixer(unsigned rate = 44100);

    // Sets the mixing rate; only while no channel exists.
    void setRate(unsigned rate);
    unsigned rate() const { return rate_; }
    std::size_t rampFrames() const { return rampFrames_; }

    // Links a new channel, stopped, and gives its handle: non-zero and never given before.
    std::uint32_t add(std::unique_ptr<SampleSource> source);
    // Each returns false for a handle that is not a live channel, and then does nothing.
    bool play(std::uint32_t handle, bool restart);
    bool stop(std::uint32_t handle);
    bool setVolume(std::uint32_t handle, float volume);
    bool remove(std::uint32_t handle);

    // Fades out every channel, waits up to `timeout` for the fade to be rendered, then unlinks and
    // destroys every channel.
    void removeAll(std::chrono::milliseconds timeout);

    void render(float* out, std::size_t frames) override;

private:
    enum class State { Stopped, Playing, Ended };

    struct Channel {
        std::uint32_t handle = 0; // 0 once freed: it fades out and goes
        std::unique_ptr<SampleSource> source;
        State state = State::Stopped;
        bool rewindPending = false; // fade out, then back to the start
        std::size_t envelope = 0;   // start/stop ramp: 0 silent .. rampFrames_ full
        float gainFrom = 1;         // volume ramp: from gainFrom to gainTo over rampFrames_
        float gainTo = 1;
        std::size_t gainStep = 0;
        std::vector<float> ahead; // decoded frames not yet mixed: a ramp's worth or more
        std::size_t aheadFrames = 0;
        bool sourceEnded = false;
    };
    using Channels = std::list<Channel>;

    Channel* find(std::uint32_t handle);
    void renderChannel(Channel& channel, float* out, std::size_t frames);
    void fillAhead(Channel& channel, std::size_t frames);
    float gainOf(const Channel& channel) const;
    bool anyAudible() const;
    void collectFinished(Channels& into);

    mutable std::mutex lock_;
    std::condition_variable quiet_;
    unsigned rate_;
    std::size_t rampFrames_;
    std::uint32_t lastHandle_ = 0;
    Channels channels_;
    Channels finished_;
    std::unordered_map<std::uint32_t, Channels::iterator> byHandle_;
    bool awaitingQuiet_ = false;
};

} // namespace audiolib
