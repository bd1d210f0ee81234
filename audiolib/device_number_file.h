#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace audiolib {

// The file that keeps, for one user, the number the library gave each output device, so that a
// device has the same number in every run whatever else comes and goes.
//
// It is a small text file: a first line naming the format, a line `next N` with the lowest
// number never given, then one line per device: its number, when it was last seen (seconds since
// the epoch), its id and its description, separated by tabs (a tab, a line break or a backslash
// inside a text is written as \t, \n or \\). Lines that do not read as such are skipped, so a
// damaged file loses at most what it no longer says.
struct RememberedDevice {
    std::uint32_t number = 0;
    std::int64_t lastSeen = 0;
    std::string id;
    std::string description;
    bool operator==(const RememberedDevice&) const = default;
};

struct DeviceNumbers {
    std::uint32_t next = 0; // the lowest number never given; 0 when the file does not say
    std::vector<RememberedDevice> devices;
    bool operator==(const DeviceNumbers&) const = default;
};

// The user's file: `audiolib/device-numbers` in the user's state directory for this machine
// ($XDG_STATE_HOME, else ~/.local/state; %LOCALAPPDATA% on Windows); nothing when the system
// cannot tell where that is.
std::optional<std::filesystem::path> UserDeviceNumberFile();

// What the file says; nothing at all for a missing or unreadable file.
DeviceNumbers ReadDeviceNumbers(const std::filesystem::path& file);
std::string FormatDeviceNumbers(const DeviceNumbers& numbers);
DeviceNumbers ParseDeviceNumbers(const std::string& text);

// Replaces the file as a whole: the new content goes to a temporary file beside it, which is
// flushed to disk and renamed over the old one, so a crash leaves either the old file or the new.
// Creates the file's folder (private to the user) when it is missing. False when it cannot.
bool WriteDeviceNumbers(const std::filesystem::path& file, const DeviceNumbers& numbers);

} // namespace audiolib
