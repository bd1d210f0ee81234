#include "audiolib/device_registry.h"

#include <algorithm>
#include <chrono>
#include <set>

namespace audiolib {
namespace {

// A present device is written as seen again at most this often: the file changes once a day, not
// at every listing.
constexpr std::int64_t kSeenResolution = 24 * 3600;

// Orders gone devices before present ones, and gone ones by when they were last seen: the first
// is the one to forget first.
template <typename Known> bool goneLongest(const Known& a, const Known& b) {
    return !a.present && (b.present || a.remembered.lastSeen < b.remembered.lastSeen);
}

} // namespace

DeviceRegistry::DeviceRegistry()
    : now_(systemSeconds) {}

DeviceRegistry::DeviceRegistry(std::filesystem::path file, Clock now)
    : file_(std::move(file))
    , now_(std::move(now)) {
    const DeviceNumbers read = ReadDeviceNumbers(*file_);
    std::set<std::uint32_t> numbers;
    std::set<std::string> ids;
    for (const RememberedDevice& d : read.devices) {
        if (d.number < kFirstNumber || d.number > kLastNumber || !numbers.insert(d.number).second ||
            !ids.insert(d.id).second) {
            continue;
        }
        known_.push_back({d, false});
        next_ = std::max(next_, d.number + 1);
    }
    next_ = std::clamp(read.next, next_, kLastNumber + 1);
}

std::int64_t DeviceRegistry::systemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void DeviceRegistry::update(const std::vector<OutputDevice>& present) {
    const std::int64_t now = now_();
    bool changed = false;
    for (Known& k : known_) {
        k.present = false;
    }
    for (const OutputDevice& d : present) {
        const auto known = std::find_if(known_.begin(), known_.end(),
                                        [&](const Known& k) { return k.remembered.id == d.id; });
        if (known != known_.end()) {
            RememberedDevice& r = known->remembered;
            known->present = true;
            // A renamed device keeps its number; it is listed under its new name.
            if (r.description != d.description || now - r.lastSeen >= kSeenResolution ||
                now < r.lastSeen) {
                r.description = d.description;
                r.lastSeen = now;
                changed = true;
            }
            continue;
        }
        if (const auto number = freeNumber()) {
            known_.push_back({{*number, now, d.id, d.description}, true});
            changed = true;
        }
    }
    changed = forgetOld() || changed;
    if (changed) {
        save();
    }
}

std::optional<DeviceRegistry::Entry> DeviceRegistry::find(std::uint32_t number) const {
    const auto known = std::find_if(known_.begin(), known_.end(),
                                    [&](const Known& k) { return k.remembered.number == number; });
    if (known == known_.end()) {
        return std::nullopt;
    }
    return Entry{{known->remembered.id, known->remembered.description}, known->present};
}

// A number never given while there is one; then the lowest one not in use; then that of the
// gone device unseen longest, which is forgotten for it.
std::optional<std::uint32_t> DeviceRegistry::freeNumber() {
    if (next_ <= kLastNumber) {
        return next_++;
    }
    std::set<std::uint32_t> used;
    for (const Known& k : known_) {
        used.insert(k.remembered.number);
    }
    for (std::uint32_t n = kFirstNumber; n <= kLastNumber; ++n) {
        if (!used.count(n)) {
            return n;
        }
    }
    const auto oldest = std::min_element(known_.begin(), known_.end(), goneLongest<Known>);
    if (oldest == known_.end() || oldest->present) {
        return std::nullopt;
    }
    const std::uint32_t number = oldest->remembered.number;
    known_.erase(oldest);
    return number;
}

// Forgets gone devices unseen for too long, then the ones unseen longest beyond the bound.
bool DeviceRegistry::forgetOld() {
    const std::int64_t now = now_();
    const std::size_t before = known_.size();
    std::erase_if(known_, [&](const Known& k) {
        return !k.present && now - k.remembered.lastSeen > kForgetAfter;
    });
    while (known_.size() > kRemembered) {
        const auto oldest = std::min_element(known_.begin(), known_.end(), goneLongest<Known>);
        if (oldest->present) {
            break;
        }
        known_.erase(oldest);
    }
    return known_.size() != before;
}

void DeviceRegistry::save() {
    if (!file_) {
        return;
    }
    DeviceNumbers numbers{next_, {}};
    for (const Known& k : known_) {
        numbers.devices.push_back(k.remembered);
    }
    std::sort(
        numbers.devices.begin(), numbers.devices.end(),
        [](const RememberedDevice& a, const RememberedDevice& b) { return a.number < b.number; });
    WriteDeviceNumbers(*file_, numbers);
}

} // namespace audiolib
