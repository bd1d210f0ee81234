#include "platform/shared_library.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The linker's name for the ELF header of the executable this code is linked into: the machine,
// word size and byte order that a library must share to be loaded here.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Whether `length` bytes from `offset` lie within a file of `size` bytes, without overflow.
bool within(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

// Reads exactly `length` bytes at `offset`; false on a short read or an error.
bool readAt(int fd, void* into, std::size_t length, std::uint64_t offset) {
    auto* bytes = static_cast<char*>(into);
    while (length > 0) {
        const ssize_t got = ::pread(fd, bytes, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        length -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

LibraryFileCheck checkElf(int fd, std::uint64_t size) {
    const ElfW(Ehdr)& ours = __ehdr_start;
    ElfW(Ehdr) header{};
    const std::size_t magicSize = SELFMAG;
    if (size < magicSize)
        return size == 0 ? LibraryFileCheck::CutShort : LibraryFileCheck::NotALibrary;
    if (!readAt(fd, &header, std::min<std::uint64_t>(size, sizeof header), 0))
        return LibraryFileCheck::Unreadable;
    if (std::equal(header.e_ident, header.e_ident + SELFMAG, ELFMAG) == false)
        return LibraryFileCheck::NotALibrary;
    if (size < sizeof header)
        return LibraryFileCheck::CutShort;
    if (header.e_ident[EI_CLASS] != ours.e_ident[EI_CLASS] ||
        header.e_ident[EI_DATA] != ours.e_ident[EI_DATA] || header.e_machine != ours.e_machine ||
        header.e_type != ET_DYN)
        return LibraryFileCheck::ForeignLibrary;
    if (header.e_ehsize != sizeof header || header.e_phentsize != sizeof(ElfW(Phdr)) ||
        header.e_phnum == 0 || header.e_phnum == PN_XNUM)
        return LibraryFileCheck::NotALibrary;

    const std::uint64_t tableSize = std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
    if (!within(header.e_phoff, tableSize, size))
        return LibraryFileCheck::CutShort;
    // The section headers sit at the end of the file, so a file cut anywhere loses them; with
    // more than 0xFF00 sections the count is kept in the first header, which must be there.
    if (header.e_shoff != 0) {
        const std::uint64_t sections = header.e_shnum == 0 ? 1 : header.e_shnum;
        if (header.e_shentsize != sizeof(ElfW(Shdr)))
            return LibraryFileCheck::NotALibrary;
        if (!within(header.e_shoff, sections * sizeof(ElfW(Shdr)), size))
            return LibraryFileCheck::CutShort;
    }

    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!readAt(fd, segments.data(), tableSize, header.e_phoff))
        return LibraryFileCheck::Unreadable;
    bool dynamic = false;
    for (const ElfW(Phdr) & segment : segments) {
        if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC)
            continue;
        dynamic = dynamic || segment.p_type == PT_DYNAMIC;
        if (!within(segment.p_offset, segment.p_filesz, size))
            return LibraryFileCheck::CutShort;
    }
    return dynamic ? LibraryFileCheck::Loadable : LibraryFileCheck::NotALibrary;
}

} // namespace

LibraryFileCheck checkLibraryFile(const std::filesystem::path& path) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return LibraryFileCheck::Missing;
        return errno == EACCES ? LibraryFileCheck::Unreadable : LibraryFileCheck::NotAFile;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return LibraryFileCheck::Unreadable;
    if (!S_ISREG(info.st_mode))
        return LibraryFileCheck::NotAFile;
    return checkElf(fd.get(), static_cast<std::uint64_t>(info.st_size));
}

SharedLibrary::SharedLibrary(const std::filesystem::path& path)
    : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) {
        const char* why = ::dlerror();
        error_ = why ? why : "";
    }
}

SharedLibrary::~SharedLibrary() {
    if (handle_) {
        ::dlclose(handle_);
    }
}

void* SharedLibrary::symbol(const char* name) const {
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}
