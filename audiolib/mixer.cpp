#include "audiolib/mixer.h"

#include <algorithm>
#include <cmath>

namespace audiolib {
namespace {

// Frames pulled from a source at a time, and decoded at creation.
constexpr std::size_t kChunkFrames = 512;
constexpr std::size_t kFirstChunkFrames = 1152;
// How far back the mix can go: 256 blocks of 64 frames, 371 ms at 44,100 Hz, more than any
// output's queue (PulseBackend keeps 250 ms). The ring holds that much sound behind the newest
// snapshot and what is decoded ahead.
constexpr std::size_t kSnapshots = 256;
constexpr std::size_t kRingFrames = 32768;

std::size_t rampFor(unsigned rate) {
    return std::max<std::size_t>(1, rate * 4 / 1000);
}

} // namespace

Mixer::Mixer(unsigned rate)
    : rate_(rate)
    , rampFrames_(rampFor(rate)) {}

Mixer::~Mixer() = default;

void Mixer::setRate(unsigned rate) {
    std::lock_guard guard(lock_);
    rate_ = rate;
    rampFrames_ = rampFor(rate);
}

std::uint32_t Mixer::add(std::unique_ptr<SampleSource> source) {
    Channels node(1);
    Channel& c = node.front();
    c.source = std::move(source);
    c.ring.resize(2 * kRingFrames);
    c.snapshots.resize(kSnapshots);
    fillAhead(c, kFirstChunkFrames);
    Channels trash;
    std::lock_guard guard(lock_);
    collectFinished(trash);
    if (lastHandle_ == UINT32_MAX) {
        return 0;
    }
    c.handle = ++lastHandle_;
    byHandle_.emplace(c.handle, &c);
    incoming_.splice(incoming_.end(), node);
    return lastHandle_;
}

bool Mixer::play(std::uint32_t handle, bool restart) {
    Channels trash;
    std::lock_guard guard(lock_);
    collectFinished(trash);
    Channel* c = find(handle);
    if (!c) {
        return false;
    }
    c->wanted.playing = true;
    ++c->wanted.plays;
    if (restart) {
        ++c->wanted.restarts;
    }
    return true;
}

bool Mixer::stop(std::uint32_t handle) {
    Channels trash;
    std::lock_guard guard(lock_);
    collectFinished(trash);
    Channel* c = find(handle);
    if (!c) {
        return false;
    }
    c->wanted.playing = false;
    return true;
}

bool Mixer::setVolume(std::uint32_t handle, float volume) {
    Channels trash;
    std::lock_guard guard(lock_);
    collectFinished(trash);
    Channel* c = find(handle);
    if (!c) {
        return false;
    }
    c->wanted.volume = volume;
    return true;
}

bool Mixer::remove(std::uint32_t handle) {
    Channels trash;
    std::lock_guard guard(lock_);
    collectFinished(trash);
    const auto found = byHandle_.find(handle);
    if (found == byHandle_.end()) {
        return false;
    }
    found->second->wanted.freed = true;
    byHandle_.erase(found);
    return true;
}

void Mixer::removeAll() {
    Channels trash;
    std::lock_guard guard(lock_);
    collectFinished(trash);
    for (auto& [handle, c] : byHandle_) {
        c->wanted.freed = true;
    }
    byHandle_.clear();
}

void Mixer::waitQuiet(std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    awaitingQuiet_ = true;
    quiet_.wait_for(guard, timeout, [this] { return !heard_; });
    awaitingQuiet_ = false;
}

void Mixer::clear() {
    Channels trash;
    std::lock_guard guard(lock_);
    trash.splice(trash.end(), channels_);
    trash.splice(trash.end(), incoming_);
    collectFinished(trash);
    byHandle_.clear();
    heard_ = false;
    position_ = 0;
}

std::uint64_t Mixer::rewindLimit() const {
    const std::uint64_t history = (kSnapshots - 1) * kBlockFrames;
    const std::uint64_t newestBlock = position_ / kBlockFrames * kBlockFrames;
    return newestBlock > history ? newestBlock - history : 0;
}

// Each channel goes back to its snapshot at `frame`, or to where it stood before it was first
// mixed; its ring still holds the sound from there on.
void Mixer::rewindTo(std::uint64_t frame) {
    frame = std::max(frame, rewindLimit()) / kBlockFrames * kBlockFrames;
    if (frame >= position_) {
        return;
    }
    for (Channel& c : channels_) {
        c.voice = frame < c.firstBlock ? Voice{} : c.snapshots[(frame / kBlockFrames) % kSnapshots];
    }
    position_ = frame;
}

void Mixer::render(float* out, std::size_t frames) {
    std::fill_n(out, 2 * frames, 0.0f);
    adoptAndCopyControls();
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
        }
        position_ += step;
        done += step;
    }
    for (std::size_t i = 0; i < 2 * frames; ++i) {
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
    }
    // A freed channel goes once no rewind can reach back to where it was last heard.
    Channels done_with;
    bool heard = false;
    for (auto it = channels_.begin(); it != channels_.end();) {
        const auto next = std::next(it);
        heard = heard || it->voice.envelope > 0;
        if (it->seen.freed && it->voice.envelope == 0 && it->voice.lastHeard < rewindLimit()) {
            done_with.splice(done_with.end(), channels_, it);
        }
        it = next;
    }
    std::lock_guard guard(lock_);
    finished_.splice(finished_.end(), done_with);
    heard_ = heard;
    if (awaitingQuiet_ && !heard) {
        quiet_.notify_all();
    }
}

void Mixer::adoptAndCopyControls() {
    std::lock_guard guard(lock_);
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
        std::size_t wanted = std::min(frames - done, kChunkFrames);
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

Mixer::Channel* Mixer::find(std::uint32_t handle) {
    const auto found = byHandle_.find(handle);
    return found == byHandle_.end() ? nullptr : found->second;
}

void Mixer::collectFinished(Channels& into) {
    into.splice(into.end(), finished_);
}

} // namespace audiolib
