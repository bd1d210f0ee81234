#include "platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Links followed before a chain counts as a loop, as the system's own limit.
constexpr int kMaxLinks = 40;

// Tries for a free temporary name before giving up.
constexpr int kNameAttempts = 100;

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// The name a write replaces: `file`, or where its chain of symbolic links ends, whether or not
// anything is there.
bool resolveLinks(std::filesystem::path& file, std::error_code& failure) {
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat info {};
        if (::lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return true;
        }
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1,
                           '\0');
        const ssize_t length = ::readlink(file.c_str(), target.data(), target.size());
        if (length < 0) {
            failure = lastError();
            return false;
        }
        target.resize(static_cast<std::size_t>(length));
        const std::filesystem::path next(target);
        file = next.is_absolute() ? next : file.parent_path() / next;
    }
    failure = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return false;
}

// A new file beside `target`, under a name no other writer uses, with the default permissions
// less the umask; -1 on failure.
int createTemporary(const std::filesystem::path& target, std::filesystem::path& name) {
    static std::atomic<unsigned> counter{0};
    std::random_device seed;
    const std::string stem = "." + target.filename().native() + ".";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        name = target.parent_path() / (stem + std::to_string(::getpid()) + "-" +
                                       std::to_string(counter++) + "-" + std::to_string(seed()));
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t wrote = ::write(fd, content.data(), content.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0) {
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// The temporary file takes the old file's owner, group and permissions (owner first: a change of
// owner clears the set-ID bits), or the new file's permissions.
bool takeAttributes(int fd, const struct stat* old, std::filesystem::perms newFilePermissions) {
    if (old) {
        struct stat now {};
        if (::fstat(fd, &now) != 0) {
            return false;
        }
        if ((now.st_uid != old->st_uid || now.st_gid != old->st_gid) &&
            ::fchown(fd, old->st_uid, old->st_gid) != 0) {
            return false;
        }
        return ::fchmod(fd, old->st_mode & 07777) == 0;
    }
    if (newFilePermissions == std::filesystem::perms::unknown) {
        return true;
    }
    return ::fchmod(fd, static_cast<mode_t>(newFilePermissions & std::filesystem::perms::mask)) ==
           0;
}

// A rename reaches the disk only with its directory; without this a crash can still bring back
// the old directory entry.
void syncDirectory(const std::filesystem::path& directory) {
    const int fd =
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool replace(const std::filesystem::path& file, std::string_view content,
             std::filesystem::perms newFilePermissions, std::error_code& failure) {
    std::filesystem::path target = file;
    if (!resolveLinks(target, failure)) {
        return false;
    }
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (!existed && errno != ENOENT) {
        failure = lastError();
        return false;
    }
    if (existed && !S_ISREG(old.st_mode)) {
        failure = std::make_error_code(S_ISDIR(old.st_mode) ? std::errc::is_a_directory
                                                            : std::errc::invalid_argument);
        return false;
    }

    std::filesystem::path temporary;
    const int fd = createTemporary(target, temporary);
    if (fd < 0) {
        failure = lastError();
        return false;
    }
    const bool written = takeAttributes(fd, existed ? &old : nullptr, newFilePermissions) &&
                         writeAll(fd, content) && ::fsync(fd) == 0;
    if (!written) {
        failure = lastError();
    }
    if (::close(fd) != 0 && written) {
        failure = lastError();
    }
    if (failure || ::rename(temporary.c_str(), target.c_str()) != 0) {
        if (!failure) {
            failure = lastError();
        }
        ::unlink(temporary.c_str());
        return false;
    }
    syncDirectory(target.parent_path());
    return true;
}

} // namespace

bool writeFileAtomically(const std::filesystem::path& file, std::string_view content,
                         std::filesystem::perms newFilePermissions, std::error_code* failure) {
    std::error_code error;
    const bool replaced = replace(file, content, newFilePermissions, error);
    if (failure) {
        *failure = error;
    }
    return replaced;
}
