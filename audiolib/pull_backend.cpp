#include "audiolib/pull_backend.h"

#include <algorithm>

namespace audiolib {
namespace {

OutputDevice deviceNamed(const std::string& description) {
    return {"pull." + description, description};
}

} // namespace

// A backend starts its loop, then the session, which connects.
PullBackend::PullBackend(std::vector<std::string> devices) {
    for (const auto& d : devices) {
        devices_.push_back(deviceNamed(d));
    }
    Lock lock(*this);
    start(lock);
}

// And ends the session before its loop goes.
PullBackend::~PullBackend() {
    Lock lock(*this);
    finish(lock);
}

// A real server answers later, on the loop's thread, with connected() and the device list, or
// with lost().
bool PullBackend::connect(const Lock& lock) {
    connected(lock);
    listed(lock, devices_);
    return true;
}

// A real server says later that the stream is ready (streamReady()) or has failed
// (streamLost()).
bool PullBackend::makeStream(const Lock& lock, const Request& request) {
    const auto device = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) {
        return request.device && d.id == *request.device;
    });
    streamDevice_ = device == devices_.end() ? std::string() : device->description;
    rate_ = request.rate;
    changesSeen_ = changes_.load();
    streamReady(lock);
    return true;
}

void PullBackend::dropStream(const Lock&) {
    streamDevice_.reset();
}

void PullBackend::changed() {
    changes_.fetch_add(1);
}

// The server's request for sound: rendered while the stream runs; a stream silent for a while
// rests until the sound changes.
std::vector<float> PullBackend::pull(std::size_t frames) {
    Lock lock(*this);
    const Request* asked = request(lock);
    if (!asked || !streamIsReady(lock)) {
        return {};
    }
    const std::uint64_t changes = changes_.load();
    if (resting(lock) && changes != changesSeen_) {
        woke(lock);
    }
    changesSeen_ = changes;
    std::vector<float> out(2 * frames);
    if (!resting(lock)) {
        asked->renderer->render(out.data(), frames);
    }
    if (restDue(lock)) {
        rested(lock);
    }
    return out;
}

std::optional<std::string> PullBackend::openDevice() {
    Lock lock(*this);
    return streamDevice_;
}

unsigned PullBackend::openRate() {
    Lock lock(*this);
    return streamDevice_ ? rate_ : 0;
}

void PullBackend::unplug(const std::string& description) {
    Lock lock(*this);
    std::erase(devices_, deviceNamed(description));
    if (streamDevice_ == description && request(lock)->device) {
        streamLost(lock);
    }
    listed(lock, devices_);
}

void PullBackend::plug(const std::string& description) {
    Lock lock(*this);
    if (std::find(devices_.begin(), devices_.end(), deviceNamed(description)) == devices_.end()) {
        devices_.push_back(deviceNamed(description));
    }
    listed(lock, devices_);
}

} // namespace audiolib
