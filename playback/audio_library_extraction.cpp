#include "playback/audio_library_extraction.h"

#include "embedded/audio_library_image.h"
#include "platform/executable_dir.h"
#include "playback/audio_library.h"
#include "playback/audio_library_loader.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// The image goes to a temporary file first and takes its name only when complete, so an
// interrupted write never leaves a broken bass.dll that later starts would load.
void writeImage(const std::string& path, std::span<const std::uint8_t> image) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return;
    }
    const bool complete = fchmod(fd, 0755) == 0 && writeAll(fd, image);
    if (::close(fd) == 0 && complete && std::rename(temporary.c_str(), path.c_str()) == 0) {
        return;
    }
    ::unlink(temporary.c_str());
}

} // namespace

void MarkHidden(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    std::uint32_t attributes = 0;
    if (ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes) == 0) {
        attributes = ATTR_HIDDEN;
        ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &attributes);
    }
    ::close(fd);
}

void ExtractAudioLibraryTo(const std::string& directory, std::span<const std::uint8_t> image) {
    const std::string path = directory + "/" + kAudioLibraryFile;
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) != 0 && errno == ENOENT) {
        writeImage(path, image);
    }
    MarkHidden(path);
}

void ExtractAudioLibrary() {
    ExtractAudioLibraryTo(executableDirectory().string(), assets::audio::libraryImage.bytes());
}
