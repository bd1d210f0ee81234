#pragma once

#include <cstdint>
#include <span>
#include <string>

// Writes `image` as bass.dll into `directory` when no file of that name is there (never
// rewriting or comparing one that is), then marks the file hidden.
void ExtractAudioLibraryTo(const std::string& directory, std::span<const std::uint8_t> image);

// Sets the file's DOS attributes to hidden alone (read-only, system and archive cleared) where the
// file system keeps them (vfat and the like); elsewhere there is no such attribute and nothing
// changes.
void MarkHidden(const std::string& path);
