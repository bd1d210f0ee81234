#pragma once

#include <filesystem>

// Whether the system reports that nothing at all is at `path`: no file, directory, device or
// symbolic link (a link counts, whether or not its target exists). False whenever the system
// cannot tell, for instance when a directory on the way may not be searched.
bool nothingAt(const std::filesystem::path& path);

// The size in bytes of the regular file at `path` itself (a symbolic link is not followed);
// -1 when it is no regular file or cannot be looked at.
long long regularFileSize(const std::filesystem::path& path);

// Sets the file's DOS attributes to hidden alone (read-only, system and archive cleared) where the
// file system keeps them (vfat and the like); elsewhere there is no such attribute and nothing
// changes. Whether it worked is not told.
void markHidden(const std::filesystem::path& path);
