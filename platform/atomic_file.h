#pragma once

#include <filesystem>
#include <string_view>

// Puts `content` in place of `file` in one step, so that the name always holds either the old
// file or the whole new one, even after a crash or a power cut: the bytes go to a temporary file
// beside the target, reach the disk, and only then take the name; the directory entry is flushed
// too. A symbolic link is followed and kept, its target replaced. A file that was there keeps its
// permissions; a new one gets `newFilePermissions` (the default: read and write for all, less the
// process's umask). Gives false when the file was left as it was (the directory or the disk
// refused); no temporary file is left behind then.
bool writeFileAtomically(
    const std::filesystem::path& file, std::string_view content,
    std::filesystem::perms newFilePermissions = std::filesystem::perms::unknown);
