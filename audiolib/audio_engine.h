#pragma once

#include "audiolib/device_registry.h"
#include "audiolib/mixer.h"
#include "audiolib/output_backend.h"
#include "audiolib/resampler_pool.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace audiolib {

// One device as the library lists it. The texts stay valid for the whole process.
struct DeviceInfo {
    const char* name;
    const char* driver;
    std::uint32_t flags;
};

// The library's state behind its C functions: the open output, its device and the streams.
// Device 0 is "no sound" (streams play into nothing), 1 the system default, 2 and up each device
// the backend has listed, by a number that stays with the device (see DeviceRegistry), -1 the
// system default. Starts, stops and volume changes that may change what is heard tell the
// backend, which lets them be heard at once; the others (freeing a stopped stream, stopping a
// stopped one, any change to a stream the output has not taken yet but its play) tell it nothing.
class AudioEngine {
public:
    // Device numbers last across runs when `numberFile` names the file that keeps them (see
    // DeviceRegistry); without one they hold for this process.
    explicit AudioEngine(OutputBackend& backend,
                         std::optional<std::filesystem::path> numberFile = std::nullopt);

    bool init(int device, std::uint32_t rate);
    bool free();
    std::optional<DeviceInfo> deviceInfo(std::uint32_t device);
    std::uint32_t createStream(bool memory, const void* file, std::uint64_t offset,
                               std::uint64_t length);
    bool freeStream(std::uint32_t handle) { return heard(mixer_.remove(handle)); }
    bool play(std::uint32_t handle, bool restart) { return heard(mixer_.play(handle, restart)); }
    bool stop(std::uint32_t handle) { return heard(mixer_.stop(handle)); }
    bool setAttribute(std::uint32_t handle, std::uint32_t attribute, float value);

private:
    const char* keep(const std::string& text);
    // Passes a control's result through, telling the backend when the sound may have changed.
    bool heard(Mixer::Outcome outcome);

    std::mutex openLock_; // taken before the mixer's lock, never after it
    OutputBackend& backend_;
    ResamplerPool resamplers_; // outlives the streams in the mixer, which give theirs back
    Mixer mixer_;
    DeviceRegistry registry_;       // under openLock_
    std::optional<int> openDevice_; // the device output is open on
    std::set<std::string> texts_;   // every name handed out, never freed
};

} // namespace audiolib
