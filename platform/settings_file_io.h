#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// The two system services the settings file's reader and writer rely on.

// Bigger files are neither read nor rewritten: the settings file holds two short lines, and a
// file of this size is something else that must not be loaded or lost.
inline constexpr long long kMaxSettingsFileSize = 64 * 1024 * 1024;

enum class ReadResult { Ok, Missing, Failed };

// What a read found of the file's rights: its permission bits on POSIX systems, its attributes
// on Windows.
using FileMode = std::uint32_t;

// The whole content of a regular file. Anything else (a directory, a pipe, a device) is
// refused before it is read, so it can neither block nor flood the program: the file is opened
// without waiting and looked at before any read, which a plain QFile open would not do.
// A symbolic link is followed; one whose target is missing counts as a missing file. `mode` gets
// the file's rights.
ReadResult readRegularFile(const std::filesystem::path& file, std::string& content,
                           FileMode* mode = nullptr);

// Whether the file's own rights forbid writing it, `mode` being what the read found.
bool mayNotBeWritten(const std::filesystem::path& file, FileMode mode);
