#include "audiolib/pull_backend.h"

#include <algorithm>

namespace audiolib {
namespace {

OutputDevice deviceNamed(const std::string& description) {
    return {"pull." + description, description};
}

} // namespace

PullBackend::PullBackend(std::vector<std::string> devices) {
    for (const auto& d : devices) {
        devices_.push_back(deviceNamed(d));
    }
}

std::vector<OutputDevice> PullBackend::devices() {
    std::lock_guard guard(lock_);
    return devices_;
}

bool PullBackend::open(const std::string* device, unsigned rate, AudioRenderer& renderer) {
    std::lock_guard guard(lock_);
    const auto found = device ? std::find_if(devices_.begin(), devices_.end(),
                                             [&](const auto& d) { return d.id == *device; })
                              : devices_.end();
    if (renderer_ || (device && found == devices_.end())) {
        return false;
    }
    renderer_ = &renderer;
    openDevice_ = device ? found->description : std::string();
    rate_ = rate;
    lost_ = false;
    return true;
}

void PullBackend::close(std::chrono::milliseconds) {
    std::lock_guard guard(lock_);
    renderer_ = nullptr;
    openDevice_.reset();
}

bool PullBackend::running() {
    std::lock_guard guard(lock_);
    return renderer_ && !lost_;
}

std::vector<float> PullBackend::pull(std::size_t frames) {
    std::lock_guard guard(lock_);
    if (!renderer_ || lost_) {
        return {};
    }
    std::vector<float> out(2 * frames);
    renderer_->render(out.data(), frames);
    return out;
}

std::optional<std::string> PullBackend::openDevice() const {
    std::lock_guard guard(lock_);
    return openDevice_;
}

unsigned PullBackend::openRate() const {
    std::lock_guard guard(lock_);
    return rate_;
}

void PullBackend::unplug(const std::string& description) {
    std::lock_guard guard(lock_);
    std::erase(devices_, deviceNamed(description));
    if (openDevice_ && *openDevice_ == description) {
        lost_ = true;
    }
}

void PullBackend::plug(const std::string& description) {
    std::lock_guard guard(lock_);
    if (std::find(devices_.begin(), devices_.end(), deviceNamed(description)) == devices_.end()) {
        devices_.push_back(deviceNamed(description));
    }
}

} // namespace audiolib
