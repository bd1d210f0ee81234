#include "audiolib/mixer.h"

#include <algorithm>
#include <cmath>

namespace audiolib {
namespace {

// Frames pulled from a source at a time.
constexpr std::size_t kChunkFrames = 512;

std::size_t rampFor(unsigned rate) {
    return std::max<std::size_t>(1, rate * 4 / 1000);
}

} // namespace

Mixer::Mixer(unsigned rate)
    : rate_(rate)
    , rampFrames_(rampFor(rate)) {}

void Mixer::setRate(unsigned rate) {
    std::lock_guard guard(lock_);
    rate_ = rate;
    rampFrames_ = rampFor(rate);
}

std::uint32_t Mixer::add(std::unique_ptr<SampleSource> source) {
    Channels node(1);
    node.front().source = std::move(source);
    Channels trash;
    std::lock_guard guard(lock_);
    // The rate, and with it the ramp, stays as it is while a channel exists.
    node.front().ahead.resize(2 * (kChunkFrames + rampFrames_));
    collectFinished(trash);
    if (lastHandle_ == UINT32_MAX) {
        return 0;
    }
    const std::uint32_t handle = ++lastHandle_;
    node.front().handle = handle;
    byHandle_.emplace(handle, node.begin());
    channels_.splice(channels_.end(), node);
    return handle;
}

bool Mixer::play(std::uint32_t handle, bool restart) {
    Channels trash;
    std::lock_guard guard(lock_);
    collectFinished(trash);
    Channel* c = find(handle);
    if (!c) {
        return false;
    }
    if (restart || c->state == State::Ended) {
        // Back to the start on the output thread, after fading out whatever is heard now.
        c->rewindPending = true;
    }
    c->state = State::Playing;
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
    if (c->state == State::Playing) {
        c->state = State::Stopped;
    }
    c->rewindPending = false;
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
    if (c->envelope == 0) {
        // Nothing is heard: the new volume applies at once.
        c->gainFrom = c->gainTo = volume;
        c->gainStep = rampFrames_;
    } else {
        c->gainFrom = gainOf(*c);
        c->gainTo = volume;
        c->gainStep = 0;
    }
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
    const auto it = found->second;
    byHandle_.erase(found);
    if (it->envelope > 0) {
        // Heard now: fade out on the output thread from the sound already decoded, then go. The
        // source goes at once, so the stream's bytes are not read after this call.
        trash.emplace_back().source = std::move(it->source);
        it->handle = 0;
        it->state = State::Stopped;
        it->rewindPending = false;
    } else {
        trash.splice(trash.end(), channels_, it);
    }
    return true;
}

void Mixer::removeAll(std::chrono::milliseconds timeout) {
    Channels trash;
    std::unique_lock guard(lock_);
    for (Channel& c : channels_) {
        trash.emplace_back().source = std::move(c.source);
        c.handle = 0;
        c.state = State::Stopped;
        c.rewindPending = false;
    }
    byHandle_.clear();
    awaitingQuiet_ = true;
    quiet_.wait_for(guard, timeout, [this] { return !anyAudible(); });
    awaitingQuiet_ = false;
    trash.splice(trash.end(), channels_);
    trash.splice(trash.end(), finished_);
}

void Mixer::render(float* out, std::size_t frames) {
    std::fill_n(out, 2 * frames, 0.0f);
    std::lock_guard guard(lock_);
    for (auto it = channels_.begin(); it != channels_.end();) {
        renderChannel(*it, out, frames);
        const auto next = std::next(it);
        if (it->handle == 0 && it->envelope == 0) {
            finished_.splice(finished_.end(), channels_, it);
        }
        it = next;
    }
    for (std::size_t i = 0; i < 2 * frames; ++i) {
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
    }
    if (awaitingQuiet_ && !anyAudible()) {
        quiet_.notify_all();
    }
}

void Mixer::renderChannel(Channel& c, float* out, std::size_t frames) {
    std::size_t done = 0;
    while (done < frames) {
        const bool fadingOut = c.state != State::Playing || c.rewindPending;
        if (fadingOut && c.envelope == 0) {
            if (c.state != State::Playing || !c.source) {
                return;
            }
            c.source->rewind();
            c.aheadFrames = 0;
            c.sourceEnded = false;
            c.rewindPending = false;
            continue;
        }
        std::size_t wanted = std::min(frames - done, kChunkFrames);
        if (fadingOut) {
            wanted = std::min(wanted, c.envelope);
        }
        fillAhead(c, wanted + rampFrames_);
        const std::size_t got = std::min(wanted, c.aheadFrames);
        float* mix = out + 2 * done;
        const float ramp = static_cast<float>(rampFrames_);
        for (std::size_t i = 0; i < got; ++i) {
            const float factor = static_cast<float>(c.envelope) / ramp * gainOf(c);
            mix[2 * i] += c.ahead[2 * i] * factor;
            mix[2 * i + 1] += c.ahead[2 * i + 1] * factor;
            if (fadingOut) {
                --c.envelope;
            } else if (c.envelope < rampFrames_) {
                ++c.envelope;
            }
            if (c.gainStep < rampFrames_) {
                ++c.gainStep;
            }
        }
        std::copy(c.ahead.begin() + 2 * got, c.ahead.begin() + 2 * c.aheadFrames, c.ahead.begin());
        c.aheadFrames -= got;
        done += got;
        if (got < wanted) {
            // The sound has ended: silence from here, or back to the start when asked.
            c.envelope = 0;
            if (!c.rewindPending && c.state == State::Playing) {
                c.state = State::Ended;
            }
        }
    }
}

void Mixer::fillAhead(Channel& c, std::size_t frames) {
    if (!c.source || c.sourceEnded || c.aheadFrames >= frames) {
        return;
    }
    const std::size_t wanted = frames - c.aheadFrames;
    const std::size_t got = c.source->pull(c.ahead.data() + 2 * c.aheadFrames, wanted);
    c.aheadFrames += got;
    c.sourceEnded = got < wanted;
}

float Mixer::gainOf(const Channel& c) const {
    if (c.gainStep >= rampFrames_) {
        return c.gainTo;
    }
    return c.gainFrom + (c.gainTo - c.gainFrom) * static_cast<float>(c.gainStep) /
                            static_cast<float>(rampFrames_);
}

bool Mixer::anyAudible() const {
    return std::any_of(channels_.begin(), channels_.end(),
                       [](const Channel& c) { return c.envelope > 0; });
}

Mixer::Channel* Mixer::find(std::uint32_t handle) {
    const auto found = byHandle_.find(handle);
    return found == byHandle_.end() ? nullptr : &*found->second;
}

void Mixer::collectFinished(Channels& into) {
    into.splice(into.end(), finished_);
}

} // namespace audiolib
