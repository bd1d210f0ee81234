/*
 * Maps a whole regular file read-only through POSIX calls; the returned object owns the mapping
 * until its destructor unmaps it.
 */
#include "audiolib/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace audiolib {

std::unique_ptr<MappedFile> MappedFile::open(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    void* data = MAP_FAILED;
    // Directories, pipes and empty files (mmap rejects length 0) leave MAP_FAILED, so they return
    // null after the close.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        data = mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd); // the mapping keeps the file's pages
    if (data == MAP_FAILED) {
        return nullptr;
    }
    return std::unique_ptr<MappedFile>(new MappedFile(static_cast<const std::uint8_t*>(data),
                                                      static_cast<std::size_t>(info.st_size)));
}

MappedFile::~MappedFile() {
    // Only a successful mmap reaches the constructor, so there is always a mapping to release.
    munmap(const_cast<std::uint8_t*>(data_), size_);
}

} // namespace audiolib
