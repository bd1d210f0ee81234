#include "audiolib/mixer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace audiolib {
namespace {

// Frames the mixer pulls from a source at a time while mixing, and at creation.
constexpr std::size_t kPullFrames = 512;
constexpr std::size_t kFirstPullFrames = 1152;
// The ring holds the whole history (Mixer::kHistoryFrames) behind the newest snapshot and what is
// decoded ahead (at most a pull and a ramp).
constexpr std::size_t kSnapshots = Mixer::kSnapshots;
constexpr std::size_t kRingFrames = 16384;
static_assert(Mixer::kHistoryFrames + kPullFrames + Mixer::rampFramesAt(Mixer::kHighestRate) <=
                  kRingFrames,
              "the ring holds the whole history and what is decoded ahead");
static_assert(kFirstPullFrames <= kRingFrames, "the first pull fits the ring");
// Channels kept for reuse: a ring is 128 KB, which the C library maps and unmaps afresh for each
// stream, zeroed page by page, where it is not kept. A press leaves one channel fading out and
// one playing; a quick run of presses a few more.
constexpr std::size_t kSpareChannels = 4;

} // namespace

// Checked in every build: a helper reached without the lock would race the output thread, and
// such a race shows only now and then.
Mixer::Locked::Locked(const std::unique_lock<std::mutex>& guard, const std::mutex& of) {
    if (!guard.owns_lock() || guard.mutex() != &of) {
        std::fputs("audiolib: mixer state touched without its lock\n", stderr);
        std::abort();
    }
}

Mixer::Held::Held(Mixer& mixer)
    : mixer_(mixer)
    , guard_(mixer.lock_)
    , locked_(guard_, mixer.lock_) {
    trash_.splice(trash_.end(), mixer.finished_);
}

Mixer::Held::~Held() {
    if (guard_.owns_lock() && release()) {
        mixer_.missed_.store(true);
    }
}

bool Mixer::Held::release() {
    guard_.unlock();
    if (!trash_.empty()) {
        for (Channel& c : trash_) {
            c.source.reset();
        }
        const std::lock_guard again(mixer_.lock_);
        while (mixer_.spare_.size() < kSpareChannels && !trash_.empty()) {
            mixer_.spare_.splice(mixer_.spare_.end(), trash_, trash_.begin());
        }
    }
    // Read after every hold of this call has ended: a render() that found one of them held
    // raised the flag before it tried the lock.
    return mixer_.missed_.exchange(false);
}

void Mixer::Held::discard(Channels& channels) {
    trash_.splice(trash_.end(), channels);
}

Mixer::Mixer(unsigned rate)
    : rate_(rate)
    , rampFrames_(rampFramesAt(rate)) {}

Mixer::~Mixer() = default;

void Mixer::setRate(unsigned rate) {
    std::unique_lock guard(lock_);
    assert(incoming_.empty() && channels_.empty() && finished_.empty() && byHandle_.empty());
    rate_ = rate;
    rampFrames_ = rampFramesAt(rate);
}

std::uint32_t Mixer::add(std::unique_ptr<SampleSource> source) {
    assert(source);
    // Declared before the holds: a channel that gets no handle is destroyed after the unlock.
    Channels node;
    {
        const Held held(*this);
        if (!spare_.empty()) {
            node.splice(node.end(), spare_, spare_.begin());
        }
    }
    if (node.empty()) {
        node.emplace_back();
        node.front().ring.resize(2 * kRingFrames);
        node.front().snapshots.resize(kSnapshots);
    } else {
        // Every value the ring and snapshots hold is written before it is read.
        Channel fresh;
        fresh.ring = std::move(node.front().ring);
        fresh.snapshots = std::move(node.front().snapshots);
        node.front() = std::move(fresh);
    }
    Channel& c = node.front();
    c.source = std::move(source);
    c.startsClean = c.source->startsClean();
    fillAhead(c, kFirstPullFrames);
    const Held held(*this);
    if (lastHandle_ == UINT32_MAX) {
        return 0;
    }
    c.handle = ++lastHandle_;
    byHandle_.emplace(c.handle, &c);
    incoming_.splice(incoming_.end(), node);
    return lastHandle_;
}

// `change` sets the wanted controls and says whether that may change what is heard.
template <typename Change> Mixer::Outcome Mixer::changeWanted(std::uint32_t handle, Change change) {
    Held held(*this);
    Outcome outcome;
    if (Channel* c = find(held.locked(), handle)) {
        outcome = {true, change(*c)};
    }
    outcome.heard = held.release() || outcome.heard;
    return outcome;
}

// A play is always heard: a channel not taken yet must be taken at once, and one the output has
// let run to its end in the mix starts again.
Mixer::Outcome Mixer::play(std::uint32_t handle, bool restart) {
    return changeWanted(handle, [restart](Channel& c) {
        c.wanted.playing = true;
        ++c.wanted.plays;
        if (restart) {
            ++c.wanted.restarts;
        }
        return true;
    });
}

Mixer::Outcome Mixer::stop(std::uint32_t handle) {
    return changeWanted(handle, [](Channel& c) {
        const bool heard = c.taken && c.wanted.playing;
        c.wanted.playing = false;
        return heard;
    });
}

Mixer::Outcome Mixer::setVolume(std::uint32_t handle, float volume) {
    return changeWanted(handle, [volume](Channel& c) {
        const bool heard = c.taken && c.wanted.volume != volume;
        c.wanted.volume = volume;
        return heard;
    });
}

// The handle goes at once; the channel fades out and goes once the output thread lets it go. A
// stopped channel sounds the same freed: its fade-out is already in the mix.
Mixer::Outcome Mixer::remove(std::uint32_t handle) {
    Held held(*this);
    Outcome outcome;
    if (Channel* c = find(held.locked(), handle)) {
        outcome = {true, c->taken && c->wanted.playing};
        c->wanted.freed = true;
        byHandle_.erase(handle);
    }
    outcome.heard = held.release() || outcome.heard;
    return outcome;
}

void Mixer::removeAll() {
    const Held held(*this);
    for (auto& [handle, c] : byHandle_) {
        c->wanted.freed = true;
    }
    byHandle_.clear();
}

void Mixer::clear() {
    Held held(*this);
    held.discard(channels_);
    held.discard(incoming_);
    held.discard(leaving_);
    byHandle_.clear();
    position_ = floor_ = heardUntil_ = 0;
    held.release();
}

// The oldest snapshot still kept, and never before the last cut-off: snapshots older than that
// hold voices that were cut off. Always on a block's first frame, where the snapshots are.
std::uint64_t Mixer::rewindLimit() const {
    const std::uint64_t history = (kSnapshots - 1) * kBlockFrames;
    const std::uint64_t newestBlock = position_ / kBlockFrames * kBlockFrames;
    const std::uint64_t oldest = newestBlock > history ? newestBlock - history : 0;
    const std::uint64_t afterCut = (floor_ + kBlockFrames - 1) / kBlockFrames * kBlockFrames;
    return std::max(oldest, afterCut);
}

// Each channel goes back to its snapshot at `frame`, or to where it stood before it was first
// mixed; its ring still holds the sound from there on.
void Mixer::rewindTo(std::uint64_t frame) {
    frame = std::max(frame / kBlockFrames * kBlockFrames, rewindLimit());
    if (frame >= position_) {
        return;
    }
    for (Channel& c : channels_) {
        c.voice = frame < c.firstBlock ? Voice{} : c.snapshots[(frame / kBlockFrames) % kSnapshots];
    }
    position_ = frame;
    heardUntil_ = std::min(heardUntil_, frame);
}

// Every channel taken or waiting to be taken stands as if its sound had ended here: silent, and
// started again from its beginning by its next play. A freed one goes as soon as it would have.
void Mixer::cutOff() {
    {
        std::unique_lock guard(lock_);
        adoptAndCopyControls(Locked(guard, lock_));
        letGo(Locked(guard, lock_), leaving_);
    }
    for (Channel& c : channels_) {
        Voice& v = c.voice;
        v.envelope = 0;
        v.gainFrom = v.gainTo = c.seen.volume;
        v.gainStep = rampFrames_;
        v.restartsDone = c.seen.restarts;
        v.ended = true;
        v.endedAtPlays = c.seen.plays;
        v.lastHeard = std::min(v.lastHeard, position_);
    }
    floor_ = position_;
}

// Never waits for the lock (rule 2): with an API call holding it, the channels mix on as they
// were last seen and the call reports the miss.
void Mixer::render(float* out, std::size_t frames) {
    std::fill_n(out, 2 * frames, 0.0f);
    {
        const bool pending = missed_.exchange(true);
        std::unique_lock guard(lock_, std::try_to_lock);
        if (guard.owns_lock()) {
            if (!pending) {
                missed_.store(false);
            }
            adoptAndCopyControls(Locked(guard, lock_));
        }
    }
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t inBlock = position_ % kBlockFrames;
        const std::size_t step = std::min(frames - done, kBlockFrames - inBlock);
        for (Channel& c : channels_) {
            if (inBlock == 0) {
                c.firstBlock = std::min(c.firstBlock, position_);
                c.snapshots[(position_ / kBlockFrames) % kSnapshots] = c.voice;
            }
            renderChannel(c, out + 2 * done, step, position_);
            heardUntil_ = std::max(heardUntil_, c.voice.lastHeard);
        }
        position_ += step;
        done += step;
    }
    for (std::size_t i = 0; i < 2 * frames; ++i) {
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
    }
    // A freed channel goes once no rewind can reach back to where it was last heard.
    for (auto it = channels_.begin(); it != channels_.end();) {
        const auto next = std::next(it);
        if (it->seen.freed && it->voice.envelope == 0 && it->voice.lastHeard < rewindLimit()) {
            leaving_.splice(leaving_.end(), channels_, it);
        }
        it = next;
    }
    if (!leaving_.empty()) {
        std::unique_lock guard(lock_, std::try_to_lock);
        if (guard.owns_lock()) {
            letGo(Locked(guard, lock_), leaving_);
        }
    }
}

// The channels done with go to `finished_`, for the next API call to destroy.
void Mixer::letGo(const Locked&, Channels& doneWith) {
    finished_.splice(finished_.end(), doneWith);
}

void Mixer::adoptAndCopyControls(const Locked&) {
    for (Channel& c : incoming_) {
        c.taken = true;
    }
    channels_.splice(channels_.end(), incoming_);
    for (Channel& c : channels_) {
        c.seen = c.wanted;
    }
}

bool Mixer::restartWanted(const Channel& c) const {
    return c.voice.restartsDone != c.seen.restarts ||
           (c.voice.ended && c.seen.plays != c.voice.endedAtPlays);
}

// A volume change is ramped while the channel is heard, and applies at once while it is silent.
void Mixer::applyVolume(Channel& c) {
    Voice& v = c.voice;
    if (c.seen.volume == v.gainTo && v.gainStep >= rampFrames_) {
        return;
    }
    if (v.envelope == 0) {
        v.gainFrom = v.gainTo = c.seen.volume;
        v.gainStep = rampFrames_;
    } else if (c.seen.volume != v.gainTo) {
        v.gainFrom = gainOf(v);
        v.gainTo = c.seen.volume;
        v.gainStep = 0;
    }
}

void Mixer::renderChannel(Channel& c, float* out, std::size_t frames, std::uint64_t at) {
    Voice& v = c.voice;
    std::size_t done = 0;
    while (done < frames) {
        const bool restart = restartWanted(c);
        const bool sounding = c.seen.playing && !c.seen.freed && !restart && !v.ended;
        if (!sounding && v.envelope == 0) {
            if (!restart || !c.seen.playing || c.seen.freed) {
                return;
            }
            // Back to the start, unless nothing of this run has been heard yet.
            if (v.cursor != v.runStart) {
                c.source->rewind();
                c.sourceEnded = false;
                v.cursor = v.runStart = c.decoded;
            }
            v.restartsDone = c.seen.restarts;
            v.ended = false;
            continue;
        }
        applyVolume(c);
        if (sounding && v.envelope == 0 && v.cursor == v.runStart && c.startsClean) {
            v.envelope = rampFrames_; // nothing of this run heard yet, and no step to ramp over
        }
        std::size_t wanted = std::min(frames - done, kPullFrames);
        if (!sounding) {
            wanted = std::min(wanted, v.envelope);
        }
        if (!c.seen.freed) {
            fillAhead(c, wanted + rampFrames_);
        }
        const std::size_t got =
            std::min<std::uint64_t>(wanted, c.decoded - std::min(c.decoded, v.cursor));
        float* mix = out + 2 * done;
        const float ramp = static_cast<float>(rampFrames_);
        for (std::size_t i = 0; i < got; ++i) {
            const float factor = static_cast<float>(v.envelope) / ramp * gainOf(v);
            const float* frame = c.ring.data() + 2 * ((v.cursor + i) % kRingFrames);
            mix[2 * i] += frame[0] * factor;
            mix[2 * i + 1] += frame[1] * factor;
            if (!sounding) {
                --v.envelope;
            } else if (v.envelope < rampFrames_) {
                ++v.envelope;
            }
            if (v.gainStep < rampFrames_) {
                ++v.gainStep;
            }
        }
        v.cursor += got;
        done += got;
        if (v.envelope > 0 || got > 0) {
            v.lastHeard = at + done;
        }
        if (got < wanted) {
            // The sound has ended: silence from here, until a play starts it again.
            v.envelope = 0;
            if (sounding) {
                v.ended = true;
                v.endedAtPlays = c.seen.plays;
            }
        }
    }
}

void Mixer::fillAhead(Channel& c, std::size_t frames) {
    while (!c.sourceEnded && c.decoded - c.voice.cursor < frames) {
        const std::size_t slot = c.decoded % kRingFrames;
        const std::size_t wanted =
            std::min(frames - (c.decoded - c.voice.cursor), kRingFrames - slot);
        const std::size_t got = c.source->pull(c.ring.data() + 2 * slot, wanted);
        c.decoded += got;
        c.sourceEnded = got < wanted;
    }
}

float Mixer::gainOf(const Voice& v) const {
    if (v.gainStep >= rampFrames_) {
        return v.gainTo;
    }
    return v.gainFrom + (v.gainTo - v.gainFrom) * static_cast<float>(v.gainStep) /
                            static_cast<float>(rampFrames_);
}

Mixer::Channel* Mixer::find(const Locked&, std::uint32_t handle) {
    const auto found = byHandle_.find(handle);
    if (found == byHandle_.end()) {
        return nullptr;
    }
    assert(!found->second->wanted.freed); // a freed channel has lost its handle
    return found->second;
}

} // namespace audiolib
