#pragma once

#include "audiolib/output_backend.h"

#include <mutex>
#include <optional>

namespace audiolib {

// An output that renders only when pulled: tests list devices of their own, then pull the mix
// frame by frame, from any thread.
class PullBackend : public OutputBackend {
public:
    // Devices named by their descriptions, each with an id of its own.
    explicit PullBackend(std::vector<std::string> devices);

    std::string driver() override { return "pull"; }
    std::vector<OutputDevice> devices() override;
    bool open(const std::string* device, unsigned rate, AudioRenderer& renderer) override;
    void close(std::chrono::milliseconds limit) override;
    bool running() override;

    // Renders `frames` stereo frames; nothing while closed.
    std::vector<float> pull(std::size_t frames);
    // The description of the device opened last: empty for the default, nothing while closed.
    std::optional<std::string> openDevice() const;
    unsigned openRate() const;
    // Takes a device off the list; an open output on it stops (as when a device is unplugged).
    void unplug(const std::string& description);
    // Puts a device (back) on the list, at the end.
    void plug(const std::string& description);

private:
    mutable std::mutex lock_;
    std::vector<OutputDevice> devices_;
    AudioRenderer* renderer_ = nullptr;
    std::optional<std::string> openDevice_;
    unsigned rate_ = 0;
    bool lost_ = false;
};

} // namespace audiolib
