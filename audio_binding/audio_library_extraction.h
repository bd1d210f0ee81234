#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

// Writes `image` as bass.dll into `directory`, in one step that a crash cannot leave half done,
// when no file of that name is there, then marks the file hidden. A bass.dll that is there is
// neither rewritten nor compared, with one exception: an empty regular file, which is what an
// interrupted write leaves on some file systems and which could never load, is written again.
void ExtractAudioLibraryTo(const std::filesystem::path& directory,
                           std::span<const std::uint8_t> image);
