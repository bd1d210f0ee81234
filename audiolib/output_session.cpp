#include "audiolib/output_session.h"

#include <algorithm>

namespace audiolib {

OutputSession::OutputSession() = default;

OutputSession::~OutputSession() = default;

void OutputSession::start(const Lock& lock) {
    connectNow(lock);
}

void OutputSession::finish(const Lock& lock) {
    request_.reset();
    endStream(lock);
    disconnect(lock);
    link_ = Link::Failed;
    setTimer(lock, Clock::time_point::max());
}

// The answer comes to connected() or lost(); an attempt that gets none is given up by the timer.
void OutputSession::connectNow(const Lock& lock) {
    endStream(lock);
    disconnect(lock);
    link_ = Link::Connecting;
    connectedAt_ = heardAt_ = askedAt_ = Clock::now();
    listedSinceConnect_ = false;
    setTimer(lock, connectedAt_ + kConnectLimit);
    if (!connect(lock)) {
        link_ = Link::Failed;
        retryLater(lock);
    }
}

void OutputSession::retryLater(const Lock& lock) {
    setTimer(lock, Clock::now() + backoff_);
    backoff_ = std::min(backoff_ * 2, kLongestRetry);
}

// A connection that failed is tried again; one still waiting for the server's answer is given
// up and tried again, as a server that does not answer is as good as gone.
void OutputSession::timerFired(const Lock& lock) {
    switch (link_) {
    case Link::Ready:
        return;
    case Link::Connecting:
        disconnect(lock);
        link_ = Link::Failed;
        answered_.notify_all();
        retryLater(lock);
        return;
    case Link::Failed:
        connectNow(lock);
        return;
    }
}

void OutputSession::serverMayBeBack(const Lock& lock) {
    if (link_ != Link::Failed) {
        return;
    }
    backoff_ = kFirstRetry;
    connectNow(lock);
}

void OutputSession::connected(const Lock& lock) {
    heard(lock);
    link_ = Link::Ready;
    backoff_ = kFirstRetry;
    setTimer(lock, Clock::time_point::max());
    answered_.notify_all();
}

void OutputSession::lost(const Lock& lock) {
    heard(lock);
    link_ = Link::Failed;
    devices_.clear();
    listedSinceConnect_ = false;
    endStream(lock);
    retryLater(lock);
    answered_.notify_all();
}

void OutputSession::listed(const Lock& lock, std::vector<OutputDevice> devices) {
    heard(lock);
    devices_ = std::move(devices);
    listedSinceConnect_ = true;
    startStreamIfDue(lock);
    answered_.notify_all();
}

void OutputSession::streamReady(const Lock& lock) {
    heard(lock);
    stream_ = Stream::Ready;
    answered_.notify_all();
}

void OutputSession::streamLost(const Lock& lock) {
    endStream(lock);
    answered_.notify_all();
}

void OutputSession::notifyWaiters(const Lock&) {
    answered_.notify_all();
}

void OutputSession::endStream(const Lock& lock) {
    dropStream(lock);
    stream_ = Stream::None;
    resting_ = false;
}

bool OutputSession::deviceListed(const Lock&) const {
    return !request_->device || std::any_of(devices_.begin(), devices_.end(), [&](const auto& d) {
        return d.id == *request_->device;
    });
}

// Makes the stream once the server is there and lists the device asked for.
void OutputSession::startStreamIfDue(const Lock& lock) {
    if (!request_ || closing_ || stream_ != Stream::None || link_ != Link::Ready ||
        !listedSinceConnect_ || !deviceListed(lock)) {
        return;
    }
    // What sounded while there was no stream (before the server or the device went away, while
    // it was away, or before it came) ends here instead of being heard late. What is started from
    // now on is heard from its start once the stream runs. No render call runs meanwhile: there
    // is no stream.
    AudioRenderer& renderer = *request_->renderer;
    renderer.cutOff();
    streamStart_ = renderer.position();
    delays_.fill(std::chrono::microseconds(0));
    resting_ = false;
    stream_ = Stream::Starting;
    if (!makeStream(lock, *request_)) {
        stream_ = Stream::None;
        return;
    }
    asked(lock);
}

std::vector<OutputDevice> OutputSession::devices() {
    Lock lock(*this);
    waitForAnswer(lock, kAnswerWait);
    return link_ == Link::Ready ? devices_ : std::vector<OutputDevice>{};
}

bool OutputSession::open(const std::string* device, unsigned rate, AudioRenderer& renderer) {
    Lock lock(*this);
    if (request_) {
        return false;
    }
    waitForAnswer(lock, kAnswerWait);
    request_ =
        Request{device ? std::optional<std::string>(*device) : std::nullopt, rate, &renderer};
    closing_ = false;
    startStreamIfDue(lock);
    // A stream is ready within milliseconds of a server that answers; one that does not answer
    // gets the stream when it does.
    const auto until = Clock::now() + kStreamWait;
    while (stream_ == Stream::Starting && waitUntil(lock, std::min(until, givenUpAt(lock)))) {
    }
    return true;
}

// The fade-out is written or rendered from the next frame the device can take; the stream ends
// once the server has taken it in and its device has had time to play it, for at most `limit`.
// A server that does not answer is left behind at once, or as soon as it keeps a question waiting
// too long: nothing plays the fade there.
void OutputSession::close(std::chrono::milliseconds limit) {
    Lock lock(*this);
    if (!request_) {
        return;
    }
    closing_ = true;
    const auto until = Clock::now() + limit;
    if (stream_ == Stream::Ready && limit.count() > 0 && !serverSilent(lock) && fadeOut(lock)) {
        while (stream_ == Stream::Ready && Clock::now() < until && !serverSilent(lock)) {
            if (const auto delay = fadeTaken(lock, until)) {
                const auto played = std::min(Clock::now() + *delay, until);
                while (waitUntil(lock, played)) {
                }
                break;
            }
            waitUntil(lock, std::min(Clock::now() + kPollInterval, until));
        }
    }
    endStream(lock);
    request_.reset();
}

bool OutputSession::running() {
    Lock lock(*this);
    return stream_ == Stream::Ready;
}

void OutputSession::waitForAnswer(Lock& lock, std::chrono::milliseconds limit) {
    const auto until = connectedAt_ + limit;
    while (link_ == Link::Connecting || (link_ == Link::Ready && !listedSinceConnect_)) {
        if (!waitUntil(lock, until)) {
            return;
        }
    }
}

bool OutputSession::waitUntil(Lock& lock, Clock::time_point until) {
    if (Clock::now() >= until) {
        return false;
    }
    answered_.wait_until(lock, until);
    return true;
}

void OutputSession::asked(const Lock&) {
    if (askedAt_ <= heardAt_) {
        askedAt_ = Clock::now();
    }
}

void OutputSession::heard(const Lock&) {
    heardAt_ = Clock::now();
}

void OutputSession::answeredAfter(const Lock&, std::chrono::microseconds delay) {
    delays_[nextDelay_++ % delays_.size()] = delay;
}

std::chrono::microseconds OutputSession::longestDelay(const Lock&) const {
    return *std::max_element(delays_.begin(), delays_.end());
}

OutputSession::Clock::time_point OutputSession::givenUpAt(const Lock& lock) const {
    if (askedAt_ <= heardAt_) {
        return Clock::time_point::max();
    }
    return askedAt_ + std::clamp<std::chrono::microseconds>(2 * longestDelay(lock), kLeastPatience,
                                                            kMostPatience);
}

bool OutputSession::serverSilent(const Lock& lock) const {
    return Clock::now() >= givenUpAt(lock);
}

bool OutputSession::silentLongEnough(const AudioRenderer& renderer, unsigned rate,
                                     std::uint64_t since) {
    return renderer.position() >=
           std::max(renderer.heardUntil(), since) + std::uint64_t{rate} * kRestAfter.count();
}

// A new stream is given kRestAfter too, however long the silence before it.
bool OutputSession::restDue(const Lock&) const {
    return stream_ == Stream::Ready && !resting_ && request_ &&
           silentLongEnough(*request_->renderer, request_->rate, streamStart_);
}

void OutputSession::rested(const Lock&) {
    resting_ = true;
}

void OutputSession::woke(const Lock&) {
    resting_ = false;
}

} // namespace audiolib
