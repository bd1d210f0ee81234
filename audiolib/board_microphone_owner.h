#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace audiolib {

// What the board marks the server objects of its microphone with: the property kOwnerProperty,
// whose value names the process that made them by its id and its start time (so that a later
// process given the same id is not taken for it).
inline constexpr char kOwnerProperty[] = "soundboard.owner";

struct MicrophoneOwner {
    long pid = 0;
    unsigned long long started = 0; // in clock ticks since boot, as /proc/PID/stat gives it

    std::string text() const; // "PID-STARTED"
    bool operator==(const MicrophoneOwner&) const = default;
};

// This process.
MicrophoneOwner currentOwner();
// The owner named by the kOwnerProperty=VALUE found in `text` (a module's arguments, a property
// value alone); nothing when it holds none or a malformed one.
std::optional<MicrophoneOwner> ownerIn(std::string_view text);
// Whether the owner's process still runs.
bool ownerAlive(const MicrophoneOwner& owner);

} // namespace audiolib
