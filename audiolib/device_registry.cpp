#include "audiolib/device_registry.h"

#include <algorithm>

namespace audiolib {

void DeviceRegistry::update(const std::vector<OutputDevice>& present) {
    for (Entry& e : entries_) {
        e.present = false;
    }
    for (const OutputDevice& d : present) {
        const auto known = std::find_if(entries_.begin(), entries_.end(),
                                        [&](const Entry& e) { return e.device.id == d.id; });
        if (known == entries_.end()) {
            entries_.push_back({d, true});
        } else {
            // A renamed device keeps its number; it is listed under its new name.
            *known = {d, true};
        }
    }
}

std::optional<DeviceRegistry::Entry> DeviceRegistry::find(std::uint32_t number) const {
    if (number < kFirstNumber || number - kFirstNumber >= entries_.size()) {
        return std::nullopt;
    }
    return entries_[number - kFirstNumber];
}

} // namespace audiolib
