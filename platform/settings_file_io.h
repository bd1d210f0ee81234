#pragma once

#include <filesystem>
#include <string>

// The two system services the settings file's reader and writer rely on.

// Bigger files are neither read nor rewritten: the settings file holds two short lines, and a
// file of this size is something else that must not be loaded or lost.
inline constexpr long long kMaxSettingsFileSize = 64 * 1024 * 1024;

enum class ReadResult { Ok, Missing, Failed };

// The whole content of a regular file. Anything else (a directory, a pipe, a device) is
// refused before it is read, so it can neither block nor flood the program: the file is opened
// without waiting and looked at before any read, which a plain QFile open would not do.
ReadResult readRegularFile(const std::filesystem::path& file, std::string& content);

// Whether this user may write the file itself (not only replace it in its directory).
bool mayWriteFile(const std::filesystem::path& file);
