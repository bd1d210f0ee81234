#pragma once

#include "audiolib/output_backend.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace audiolib {

// The library's device numbers for the devices a backend lists, kept for the whole process: a
// device gets the next free number the first time it is seen (2, 3, ...), keeps it while it is
// gone, and has it again when it comes back. Not locked: its owner is.
class DeviceRegistry {
public:
    struct Entry {
        OutputDevice device;
        bool present = false;
    };

    // Takes in the devices present now: new ones are numbered, missing ones are marked gone.
    void update(const std::vector<OutputDevice>& present);
    // The device with this number (2 and up), present or gone; nothing for a number never given.
    std::optional<Entry> find(std::uint32_t number) const;

    static constexpr std::uint32_t kFirstNumber = 2;

private:
    std::vector<Entry> entries_; // entry i has number kFirstNumber + i
};

} // namespace audiolib
