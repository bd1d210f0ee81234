#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

// Puts `content` in place of `file` in one step, so that the name always holds either the old
// file or the whole new one, even after a crash or a power cut: the bytes go to a temporary file
// beside the target, reach the disk, and only then take the name; the directory entry is flushed
// too. Paths are the system's bytes, whatever their encoding.
//
// A symbolic link is followed and kept, its target replaced; a link whose target is missing gets
// the target created, as a missing file would be. A file that was there keeps its permissions
// and its owner and group (when these cannot be kept, the write fails); a new one gets
// `newFilePermissions` (the default: read and write for all, less the process's umask).
//
// Gives false when the file was left as it was (the directory or the disk refused, or something
// other than a regular file has the name), with the system's reason in `*failure` when given; no
// temporary file is left behind then.
bool writeFileAtomically(
    const std::filesystem::path& file, std::string_view content,
    std::filesystem::perms newFilePermissions = std::filesystem::perms::unknown,
    std::error_code* failure = nullptr);
