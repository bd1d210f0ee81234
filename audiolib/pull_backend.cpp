#include "audiolib/pull_backend.h"

#include <algorithm>

namespace audiolib {

PullBackend::PullBackend(std::vector<std::string> devices)
    : devices_(std::move(devices)) {}

std::vector<std::string> PullBackend::devices() {
    std::lock_guard guard(lock_);
    return devices_;
}

bool PullBackend::open(const std::string* device, unsigned rate, AudioRenderer& renderer) {
    std::lock_guard guard(lock_);
    if (renderer_ ||
        (device && std::find(devices_.begin(), devices_.end(), *device) == devices_.end())) {
        return false;
    }
    renderer_ = &renderer;
    openDevice_ = device ? *device : std::string();
    rate_ = rate;
    lost_ = false;
    return true;
}

void PullBackend::close() {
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

void PullBackend::unplug(const std::string& device) {
    std::lock_guard guard(lock_);
    std::erase(devices_, device);
    if (openDevice_ && *openDevice_ == device) {
        lost_ = true;
    }
}

} // namespace audiolib
