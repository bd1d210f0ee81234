#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

// Writes `image` as bass.dll into `directory`, in one step that a crash cannot leave half done,
// when no loadable library of that name is there, then marks the file hidden. A bass.dll that
// is a whole library for this system is neither rewritten nor compared; anything else in its
// place that loading could not use or would crash on (an empty or cut-off file, text, a library
// for another machine) is treated as missing and written again. Gives why the write failed, or
// no error when it succeeded or none was needed.
std::error_code ExtractAudioLibraryTo(const std::filesystem::path& directory,
                                      std::span<const std::uint8_t> image);
