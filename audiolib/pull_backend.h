#pragma once

#include "audiolib/output_session.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace audiolib {

// An output that renders only when pulled: tests list devices of their own, then pull the mix
// frame by frame, from any thread.
//
// It is also the model of a server output: the smallest backend on OutputSession, with every hook
// a real one has. Its "server" lives in this object and answers at once: the connection is there
// as soon as it is asked for, its devices are the ones given and plugged, a stream is ready as soon
// as it is made, and each pull() is the server asking for sound. A new output copies this shape
// and puts its server's calls where this one sets its fields.
class PullBackend : public OutputSession {
public:
    // Devices named by their descriptions, each with an id of its own.
    explicit PullBackend(std::vector<std::string> devices);
    ~PullBackend() override;

    std::string driver() override { return "pull"; }
    void changed() override;

    // Renders `frames` stereo frames; nothing while no stream is there, silence while it rests.
    std::vector<float> pull(std::size_t frames);
    // The description of the device the stream plays on: empty for the default, nothing while
    // there is no stream.
    std::optional<std::string> openDevice();
    unsigned openRate();
    // Takes a device off the list; a stream on it ends (as when a device is unplugged).
    void unplug(const std::string& description);
    // Puts a device (back) on the list, at the end; an output opened on it plays there again.
    void plug(const std::string& description);

protected:
    void lockLoop() override { loop_.lock(); }
    void unlockLoop() override { loop_.unlock(); }
    void setTimer(const Lock&, Clock::time_point) override {}
    bool connect(const Lock& lock) override;
    void disconnect(const Lock&) override {}
    bool makeStream(const Lock& lock, const Request& request) override;
    void dropStream(const Lock&) override;

private:
    std::mutex loop_;
    std::vector<OutputDevice> devices_;
    // The stream: its device's description and rate, while there is one.
    std::optional<std::string> streamDevice_;
    unsigned rate_ = 0;
    // changed() calls: a resting stream wakes at the next pull after one (rule 2: changed()
    // takes no lock).
    std::atomic<std::uint64_t> changes_{0};
    std::uint64_t changesSeen_ = 0;
};

} // namespace audiolib
