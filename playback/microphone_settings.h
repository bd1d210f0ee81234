#pragma once

#include <filesystem>
#include <string>

// The board's microphone as the settings file sets it, in a section of its own beside the output
// device's: key 开启 "1" turns it on (anything else, or nothing, leaves it off while it carries the
// host's microphone alone), key 来源 names the source it carries (empty: the system's default
// microphone).
struct MicrophoneSettings {
    bool on = false;
    std::string source;
};

MicrophoneSettings ReadMicrophoneSettings(const std::filesystem::path& settings);
