/*
 * Keeps at most one output open and connects it to the mixer that holds the streams. A successful
 * init must come before createStream, which makes streams at the mixer's rate; play, stop and
 * volume then go by handle straight to the mixer. Opening, closing, listing devices and creating
 * streams take turns under openLock_.
 */
#include "audiolib/audio_engine.h"

#include "audiolib/bass.h"
#include "audiolib/decoded_stream.h"

#include <cmath>

namespace audiolib {
namespace {

// BASS_Init's device numbers: no sound, the system's default output by its number in the device
// list, and the same default asked for without a number.
constexpr int kNoSound = 0;
constexpr int kDefaultDeviceNumber = 1;
constexpr int kSystemDefault = -1;

// Free() lets the fade-out of what plays reach the speaker, for at most this long.
constexpr std::chrono::milliseconds kFadeOutWait{50};

} // namespace

AudioEngine::AudioEngine(OutputBackend& backend, std::optional<std::filesystem::path> numberFile)
    : backend_(backend)
    , registry_(numberFile ? DeviceRegistry(std::move(*numberFile)) : DeviceRegistry()) {}

bool AudioEngine::init(int device, std::uint32_t rate) {
    if (device == kSystemDefault) {
        device = kDefaultDeviceNumber;
    }
    // Both rate limits are themselves allowed. -1 has already become 1 here, so a device below 0
    // is one like -2, which has no meaning.
    if (rate < 8000 || rate > 192000 || device < kNoSound) {
        return false;
    }
    std::lock_guard guard(openLock_);
    // A second init fails, even for the same device, until free() has run.
    if (openDevice_) {
        return false;
    }
    // Set before the backend opens, since open is handed this mixer along with the same rate.
    mixer_.setRate(rate);
    bool opened = device == kNoSound;
    if (device == kDefaultDeviceNumber) {
        opened = backend_.open(nullptr, rate, mixer_);
    } else if (device > kDefaultDeviceNumber) {
        // A device known by its number but not there now (a card not plugged in yet, a server
        // not started yet) is opened all the same: it plays as soon as it is there.
        registry_.update(backend_.devices());
        const auto entry = registry_.find(static_cast<std::uint32_t>(device));
        opened = entry && backend_.open(&entry->device.id, rate, mixer_);
    }
    if (opened) {
        // Recorded only on success, so after a failed open createStream still refuses and init can
        // be tried again.
        openDevice_ = device;
        resamplers_.prepare(rate);
    }
    return opened;
}

bool AudioEngine::free() {
    std::lock_guard guard(openLock_);
    if (!openDevice_) {
        return false;
    }
    // The streams go first, while the output still runs, so that close can wait for their
    // fade-out. Device 0 never opened the backend and has nothing to close.
    mixer_.removeAll();
    if (*openDevice_ != kNoSound) {
        backend_.close(backend_.running() ? kFadeOutWait : std::chrono::milliseconds(0));
    }
    mixer_.clear();
    openDevice_.reset();
    return true;
}

std::optional<DeviceInfo> AudioEngine::deviceInfo(std::uint32_t device) {
    std::lock_guard guard(openLock_);
    // After init(-1) the open device is stored as 1, so asking about device 1 reports enabled,
    // default and open. A listed device that is gone lacks only the enabled flag.
    const auto flagsOf = [this](std::uint32_t d, bool present) {
        return (present ? BASS_DEVICEINFO_ENABLED : 0u) |
               (d == kDefaultDeviceNumber ? BASS_DEVICEINFO_DEFAULT : 0u) |
               (openDevice_ && *openDevice_ == static_cast<int>(d) ? BASS_DEVICEINFO_OPEN : 0u);
    };
    if (device == kNoSound) {
        return DeviceInfo{keep("No sound"), keep(""), flagsOf(device, true)};
    }
    const char* driver = keep(backend_.driver());
    if (device == kDefaultDeviceNumber) {
        return DeviceInfo{keep("Default"), driver, flagsOf(device, true)};
    }
    registry_.update(backend_.devices());
    const auto entry = registry_.find(device);
    if (!entry) {
        return std::nullopt;
    }
    return DeviceInfo{keep(entry->device.description), driver, flagsOf(device, entry->present)};
}

std::uint32_t AudioEngine::createStream(bool memory, const void* file, std::uint64_t offset,
                                        std::uint64_t length) {
    if (!file) {
        return 0;
    }
    // Held until the stream is in the mixer, so free() cannot close the output between the check
    // and the add.
    std::lock_guard guard(openLock_);
    if (!openDevice_) {
        return 0;
    }
    std::unique_ptr<DecodedStream> stream;
    if (memory) {
        // An empty memory block is refused here, while a file's length of 0 is passed on as it is.
        if (length == 0) {
            return 0;
        }
        // The length counts from the offset: offset 100 with length 50 covers bytes 100 to 149.
        const auto* bytes = static_cast<const std::uint8_t*>(file) + offset;
        stream = DecodedStream::fromMemory({bytes, static_cast<std::size_t>(length)}, mixer_.rate(),
                                           resamplers_);
    } else {
        stream = DecodedStream::fromFile(static_cast<const char*>(file), offset, length,
                                         mixer_.rate(), resamplers_);
    }
    return stream ? mixer_.add(std::move(stream)) : 0;
}

bool AudioEngine::setAttribute(std::uint32_t handle, std::uint32_t attribute, float value) {
    if (attribute != BASS_ATTRIBUTE_VOLUME || !std::isfinite(value)) {
        return false;
    }
    // A negative volume counts as silence, so -0.5 sets 0; NaN and infinity were refused above.
    return heard(mixer_.setVolume(handle, std::max(value, 0.0f)));
}

bool AudioEngine::heard(Mixer::Outcome outcome) {
    if (outcome.heard) {
        backend_.changed();
    }
    return outcome.found;
}

const char* AudioEngine::keep(const std::string& text) {
    // A set never moves its elements, so pointers handed out earlier survive later inserts, and
    // equal texts share one pointer. Callers hold openLock_, which guards the set.
    return texts_.insert(text).first->c_str();
}

} // namespace audiolib
