#include "audio_binding/audio_library_extraction.h"

#include "audio_binding/audio_library.h"
#include "audio_binding/audio_library_loader.h"
#include "platform/atomic_file.h"
#include "platform/file_attributes.h"

#include <string_view>

namespace {

constexpr auto kLibraryPermissions =
    std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
    std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
    std::filesystem::perms::others_exec;

} // namespace

void ExtractAudioLibraryTo(const std::filesystem::path& directory,
                           std::span<const std::uint8_t> image) {
    const std::filesystem::path path = directory / kAudioLibraryFile;
    if (nothingAt(path) || regularFileSize(path) == 0) {
        writeFileAtomically(
            path, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()),
            kLibraryPermissions);
    }
    markHidden(path);
}

void ExtractAudioLibrary(const std::filesystem::path& directory,
                         std::span<const std::uint8_t> image) {
    ExtractAudioLibraryTo(directory, image);
    ProcessAudioLibrary().loadFrom(directory);
}
