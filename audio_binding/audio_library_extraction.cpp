/*
 * Puts the library file in place if needed, then tells the process-wide loader where to look.
 * Nothing is loaded here, and a write error is only passed along.
 */
#include "audio_binding/audio_library_extraction.h"

#include "audio_binding/audio_library.h"
#include "audio_binding/audio_library_loader.h"
#include "platform/atomic_file.h"
#include "platform/file_attributes.h"
#include "platform/shared_library.h"

#include <string_view>

namespace {

constexpr auto kLibraryPermissions =
    std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
    std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
    std::filesystem::perms::others_exec;

} // namespace

std::error_code ExtractAudioLibraryTo(const std::filesystem::path& directory,
                                      std::span<const std::uint8_t> image) {
    const std::filesystem::path path = directory / kAudioLibraryFile;
    std::error_code failure;
    if (checkLibraryFile(path) != LibraryFileCheck::Loadable) {
        writeFileAtomically(
            path, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()),
            kLibraryPermissions, &failure);
    }
    // Runs whether the file was just written or was already there, and leaves `failure` as the
    // write set it.
    markHidden(path);
    return failure;
}

void ExtractAudioLibrary(const std::filesystem::path& directory,
                         std::span<const std::uint8_t> image) {
    // The write finishes before loadFrom is entered, so the loader learns the directory and the
    // write's outcome together.
    ProcessAudioLibrary().loadFrom(directory, ExtractAudioLibraryTo(directory, image));
}
