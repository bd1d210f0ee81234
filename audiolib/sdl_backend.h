#pragma once

#include "audiolib/output_backend.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>

namespace audiolib {

// Output through SDL2's audio devices. The device, once open, runs until close(), feeding
// silence when nothing plays, so the start of a clip is never lost to a waking device. Buffers
// are 256 frames; a device whose callbacks come late (it underran) gets 512 from then on.
class SdlBackend : public OutputBackend {
public:
    ~SdlBackend() override;

    std::string driver() override;
    std::vector<std::string> devices() override;
    bool open(const std::string* device, unsigned rate, AudioRenderer& renderer) override;
    void close() override;
    bool running() override;
    void adapt() override;

    // The buffer SDL gave on the last open, in frames.
    unsigned bufferFrames() const { return bufferFrames_; }

private:
    bool ready();
    bool openDevice(const std::string* device, unsigned rate, AudioRenderer& renderer);
    static void callback(void* self, std::uint8_t* stream, int bytes);

    bool initialised_ = false;
    std::uint32_t device_ = 0;
    unsigned bufferFrames_ = 0;
    std::optional<std::string> deviceName_; // of the open device; empty for the default
    unsigned rate_ = 0;
    AudioRenderer* renderer_ = nullptr;
    std::set<std::string> underrunDevices_; // these get the larger buffer
    // Written by the output thread.
    std::atomic<std::int64_t> lastCallback_{0};
    std::atomic<unsigned> callbacks_{0};
    std::atomic<unsigned> lateCallbacks_{0};
};

} // namespace audiolib
