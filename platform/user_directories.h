#pragma once

#include <filesystem>

// Where this user may keep files: the writability of a directory, the user's configuration and
// state directories, and the creation of a private one inside them.

// Whether this user may create files in `directory`: it is a directory and the system grants
// write and search access to it (a read-only mount counts as not writable).
bool isWritableDirectory(const std::filesystem::path& directory);

// The user's configuration directory: $XDG_CONFIG_HOME when it is set, else ~/.config; the empty
// path when the system cannot tell.
std::filesystem::path userConfigDirectory();

// The user's directory for state that belongs to this machine (what a program learnt of its
// devices, say): $XDG_STATE_HOME when it is set, else ~/.local/state; the empty path when the
// system cannot tell.
std::filesystem::path userStateDirectory();

// Creates `directory` and each missing directory above it with access for this user alone
// (0700), leaving existing ones as they are; true when `directory` is a directory at the end.
bool createPrivateDirectories(const std::filesystem::path& directory);
