#pragma once

#include "audiolib/output_backend.h"

#include <cstdint>

namespace audiolib {

// Output through SDL2's audio devices, for systems without a sound server the other outputs know.
// The device, once open, runs until close(), feeding silence when nothing plays, so the start of a
// clip is never lost to a waking device. Devices are known by their names, which are their ids too.
class SdlBackend : public OutputBackend {
public:
    ~SdlBackend() override;

    std::string driver() override;
    std::vector<OutputDevice> devices() override;
    bool open(const std::string* device, unsigned rate, AudioRenderer& renderer) override;
    void close(std::chrono::milliseconds limit) override;
    bool running() override;

private:
    bool ready();
    static void callback(void* renderer, std::uint8_t* stream, int bytes);

    bool initialised_ = false;
    std::uint32_t device_ = 0;
    unsigned bufferFrames_ = 0; // the buffer SDL gave on the last open
    unsigned rate_ = 0;
};

} // namespace audiolib
