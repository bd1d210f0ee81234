#pragma once

// Locking rules of the mixer
//
// 1. One mutex, `lock_`, guards what API calls and the output thread share: each channel's
//    wanted controls (`Channel::wanted`), the list of channels not yet heard (`incoming_`), the
//    list of channels done with (`finished_`) and the handle map. Each side holds it only to copy
//    or set a few values and to splice list nodes: the output thread never decodes, resamples or
//    mixes with it held, and no API call builds or destroys a source with it held. A helper that
//    touches what `lock_` guards takes a `const Locked&`, the proof that its caller holds the
//    lock; an API call holds it through a `Held`, which hands the finished channels to a trash
//    list that is destroyed only after the lock is released. A `Locked` checks, in every build,
//    that the guard it is made from holds `lock_`.
// 2. render() never waits for `lock_`: an API call holding it may have been pre-empted by a
//    busy machine at its ordinary priority, and the output thread must not wait behind it. It
//    only tries the lock. When an API call holds it, render() mixes on with the controls it
//    copied last, takes no new channel and keeps the channels it is done with (`leaving_`) for a
//    later render(); before it tries, it raises `missed_`. Every API call that reports an
//    Outcome clears `missed_` after releasing the lock and, where it was raised, reports the
//    call heard, so an output that holds a queue mixes that stretch again and nothing asked for
//    is lost (an output that renders just in time hears it one cycle later). A call that
//    reports nothing (add(), removeAll()) leaves `missed_` raised for the next one that does.
// 3. Everything else of a linked channel (its voice, ring, source and snapshots) belongs to the
//    output thread alone. A channel is built whole before it is linked and destroyed only after
//    the output thread has moved it to `finished_`, so no channel is ever touched by both.
// 4. render() never allocates: each channel's ring and snapshots are made at creation, where the
//    source's first chunk is decoded too (its decoder and resampler set up their buffers there),
//    and channels move between lists by splicing.
// 5. clear(), rewindTo() and cutOff() are for whoever runs the output: clear() only while no
//    render() can run (output closed), rewindTo() and cutOff() on the output thread between two
//    render() calls. cutOff(), called when an output's stream starts afresh, waits for `lock_`:
//    it must take every channel waiting to be heard.
// 6. The engine's open/close mutex is taken before `lock_`, never after it.

#include "audiolib/output_backend.h"
#include "audiolib/sample_source.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace audiolib {

// Mixes the playing streams in 32-bit float stereo, each with its own volume. Starts, stops,
// restarts and volume changes follow a linear ramp of kRamp, so none of them clicks; a start from
// the beginning of a source that starts clean (SampleSource::startsClean) needs none and is heard
// from its first sample.
//
// The mix can be taken back: every 64 frames each channel keeps a snapshot of how it stood, and
// the decoded sound stays in the channel's ring for a while, so an output holding a queue of
// mixed sound can rewind the mix to a frame still queued and mix again from there with the
// controls as they are now (a clip started, stopped or turned down is heard at once, not after
// the queue).
class Mixer : public AudioRenderer {
public:
    // The length of every ramp, and the highest mixing rate the library opens.
    static constexpr std::chrono::microseconds kRamp{4000};
    static constexpr unsigned kHighestRate = 192000;
    static constexpr std::size_t rampFramesAt(unsigned rate) {
        return std::max<std::size_t>(1, std::size_t{rate} * kRamp.count() / 1'000'000);
    }

    // What a control call did: `found` is false for a handle that is not a live channel (the
    // call then did nothing); `heard` is true when the call may change what the output plays, so
    // that an output holding a queue of mixed sound must mix it again. A channel the output has
    // not taken yet is heard only through play(): it is mixed with its controls as they stand
    // when the output takes it.
    struct Outcome {
        bool found = false;
        bool heard = false;
        operator bool() const { return found; } // NOLINT(google-explicit-constructor)
    };

    explicit Mixer(unsigned rate = 44100);
    ~Mixer();

    // Sets the mixing rate; only while no channel exists.
    void setRate(unsigned rate);
    unsigned rate() const { return rate_; }
    std::size_t rampFrames() const { return rampFrames_; }

    // Links a new channel, stopped, and gives its handle: non-zero and never given before. The
    // source's first chunk is decoded here.
    std::uint32_t add(std::unique_ptr<SampleSource> source);
    Outcome play(std::uint32_t handle, bool restart);
    Outcome stop(std::uint32_t handle);
    Outcome setVolume(std::uint32_t handle, float volume);
    // The channel fades out from where it is heard and goes; its source is destroyed by a later
    // call once the output thread has let it go.
    Outcome remove(std::uint32_t handle);

    // Fades out every channel and unlinks every handle.
    void removeAll();
    // Destroys every channel; only while no render() can run.
    void clear();

    void render(float* out, std::size_t frames) override;
    std::uint64_t position() const override { return position_; }
    std::uint64_t rewindLimit() const override;
    void rewindTo(std::uint64_t frame) override;
    void cutOff() override;
    std::uint64_t heardUntil() const override { return heardUntil_; }

    static constexpr std::size_t kBlockFrames = 64;
    // How far back the mix can go: a snapshot every block, the oldest still kept
    // (kSnapshots - 1) blocks behind the newest, 290 ms at 44,100 Hz. An output's queue that
    // is written over must not be longer.
    static constexpr std::size_t kSnapshots = 200;
    static constexpr std::size_t kHistoryFrames = (kSnapshots - 1) * kBlockFrames;

private:
    // What API calls ask of a channel.
    struct Controls {
        bool playing = false;
        bool freed = false;
        std::uint32_t plays = 0;    // calls of play()
        std::uint32_t restarts = 0; // calls of play() that restart
        float volume = 1;
    };
    // Where a channel stands in its sound: all the output thread changes while mixing, kept in
    // snapshots so the mix can go back.
    struct Voice {
        std::uint64_t cursor = 0;   // next frame of the ring to mix
        std::uint64_t runStart = 0; // ring frame where the current run of the sound began
        std::size_t envelope = 0;   // start/stop ramp: 0 silent .. rampFrames_ full
        float gainFrom = 1;         // volume ramp: from gainFrom to gainTo over rampFrames_
        float gainTo = 1;
        std::size_t gainStep = SIZE_MAX;
        std::uint32_t restartsDone = 0;
        std::uint32_t endedAtPlays = 0;
        bool ended = false;
        std::uint64_t lastHeard = 0; // mix frame after the last one with sound
    };
    struct Channel {
        std::uint32_t handle = 0;
        Controls wanted;    // under lock_
        bool taken = false; // under lock_: the output thread has taken the channel
        Controls seen;      // the output thread's copy
        Voice voice;
        std::unique_ptr<SampleSource> source;
        bool startsClean = false;
        std::vector<float> ring; // decoded stereo frames, kRingFrames of them
        std::uint64_t decoded = 0;
        bool sourceEnded = false;
        std::vector<Voice> snapshots;          // one per block of the mix, kSnapshots of them
        std::uint64_t firstBlock = UINT64_MAX; // mix frame of the first snapshot
    };
    using Channels = std::list<Channel>;

    // The proof that the caller holds `lock_`, made from the guard that holds it.
    class Locked {
    public:
        Locked(const std::unique_lock<std::mutex>& guard, const std::mutex& of);
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;
    };
    // An API call's hold on `lock_`. The channels the output thread has let go move to `trash_`
    // under the lock; on release, the hold releases the lock, destroys their sources, and keeps a
    // few of them, ring and snapshots, for add() to reuse (spare_); the rest are destroyed after
    // the lock is released.
    class Held {
    public:
        explicit Held(Mixer& mixer);
        // Releases the hold where release() has not, leaving a missed render() for the next call
        // that reports an Outcome.
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        const Locked& locked() const { return locked_; }
        // Hands whole lists of channels to the trash.
        void discard(Channels& channels);
        // Releases the hold; true when a render() has missed the lock since the last call that
        // reported it, so that what it mixed must be mixed again.
        bool release();

    private:
        Mixer& mixer_;
        Channels trash_;
        std::unique_lock<std::mutex> guard_;
        Locked locked_;
    };

    // For tests: holds `lock_` as a pre-empted API call would.
    friend struct MixerLockHold;

    Channel* find(const Locked&, std::uint32_t handle);
    // Changes the wanted controls of a live channel; false for any other handle.
    template <typename Change> Outcome changeWanted(std::uint32_t handle, Change change);
    void adoptAndCopyControls(const Locked&);
    void letGo(const Locked&, Channels& doneWith);
    void renderChannel(Channel& channel, float* out, std::size_t frames, std::uint64_t at);
    bool restartWanted(const Channel& channel) const;
    void applyVolume(Channel& channel);
    void fillAhead(Channel& channel, std::size_t frames);
    float gainOf(const Voice& voice) const;

    mutable std::mutex lock_;
    unsigned rate_;
    std::size_t rampFrames_;
    std::uint32_t lastHandle_ = 0;
    Channels incoming_; // under lock_: linked, not yet taken by the output thread
    Channels finished_; // under lock_: let go by the output thread, to be destroyed
    Channels spare_;    // under lock_: destroyed but for their ring and snapshots, for add()
    Channels channels_; // the output thread's
    Channels leaving_;  // the output thread's: done with, for letGo() once it has the lock
    std::atomic<bool> missed_{false};                      // a render() found `lock_` held (rule 2)
    std::unordered_map<std::uint32_t, Channel*> byHandle_; // under lock_
    std::uint64_t position_ = 0;                           // the output thread's
    std::uint64_t heardUntil_ = 0; // the output thread's: after the last frame mixed with sound
    std::uint64_t floor_ = 0;      // the output thread's: no rewind goes back before this frame
};

} // namespace audiolib
