/*
 * Looks at paths with lstat, which judges a symbolic link itself, while markHidden opens the path
 * and so follows one.
 */
#include "platform/file_attributes.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

bool nothingAt(const std::filesystem::path& path) {
    struct stat info {};
    // errno means something only once lstat has failed, hence the order.
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

long long regularFileSize(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return -1;
    }
    return static_cast<long long>(info.st_size);
}

void markHidden(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    std::uint32_t attributes = 0;
    // Reading first is the probe: where the file system lacks this request, nothing is set.
    if (::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes) == 0) {
        attributes = ATTR_HIDDEN;
        ::ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &attributes);
    }
    ::close(fd);
}
