/*
 * Reads a whole regular file through one descriptor, so the object checked is the object read even
 * if the path is replaced meanwhile. The mode it reports then feeds the write check, which goes
 * back to the path.
 */
#include "platform/settings_file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

} // namespace

ReadResult readRegularFile(const std::filesystem::path& file, std::string& content,
                           FileMode* mode) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) {
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > kMaxSettingsFileSize) {
        return ReadResult::Failed;
    }
    if (mode) {
        *mode = info.st_mode;
    }
    // A refusal above leaves the caller's text untouched; a failure from here on may leave part of
    // the file in it.
    content.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return ReadResult::Failed;
        }
        if (got == 0) {
            return ReadResult::Ok;
        }
        content.append(buffer, static_cast<std::size_t>(got));
        // The file can grow after fstat, so the limit also holds for the bytes really read.
        if (content.size() > static_cast<std::size_t>(kMaxSettingsFileSize)) {
            return ReadResult::Failed;
        }
    }
}

// No write bit for anyone (which holds for root too, whom the system lets write anything), or
// none for this user.
bool mayNotBeWritten(const std::filesystem::path& file, FileMode mode) {
    // Mode 0444 has no write bit and ends here; 0644 goes on to faccessat, where AT_EACCESS asks
    // for the effective user, and any error counts as not writable.
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
           ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0;
}
