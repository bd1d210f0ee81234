#pragma once

#include "audiolib/device_number_file.h"
#include "audiolib/output_backend.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace audiolib {

// The library's device numbers for the devices a backend lists, by the devices' ids: a device
// gets a number never given before the first time it is seen (2, 3, ...), keeps it while it is
// gone, and has it again when it comes back. With a number file the numbers hold across runs
// too: a device remembered from an earlier run is listed under its number, as gone, until it
// is seen again.
//
// The memory is bounded so that numbers stay within 2..kLastNumber: a device unseen for
// kForgetAfter is forgotten, and beyond kRemembered devices the ones unseen longest go first (a
// device present now is never forgotten). Only once every number up to kLastNumber has been given
// does a new device take a forgotten one's number. Not locked: its owner is.
class DeviceRegistry {
public:
    struct Entry {
        OutputDevice device;
        bool present = false;
    };
    // Seconds since the epoch.
    using Clock = std::function<std::int64_t()>;

    // Numbers for this run only.
    DeviceRegistry();
    // Numbers kept in `file`, read here and written again whenever a number is given or
    // forgotten, a device is renamed, or a day has passed since a present device was last
    // written as seen. A file that cannot be written leaves the numbers of this run as they are.
    explicit DeviceRegistry(std::filesystem::path file, Clock now = systemSeconds);

    // Takes in the devices present now: new ones are numbered, missing ones are marked gone.
    void update(const std::vector<OutputDevice>& present);
    // The device with this number (2 and up), present or gone; nothing for a number not given.
    std::optional<Entry> find(std::uint32_t number) const;

    static std::int64_t systemSeconds();

    static constexpr std::uint32_t kFirstNumber = 2;
    static constexpr std::uint32_t kLastNumber = 128;
    static constexpr std::size_t kRemembered = 100;
    static constexpr std::int64_t kForgetAfter = 90 * 24 * 3600;

private:
    struct Known {
        RememberedDevice remembered;
        bool present = false;
    };

    std::optional<std::uint32_t> freeNumber();
    bool forgetOld();
    void save();

    std::optional<std::filesystem::path> file_;
    Clock now_;
    std::uint32_t next_ = kFirstNumber; // the lowest number never given
    std::vector<Known> known_;
};

} // namespace audiolib
