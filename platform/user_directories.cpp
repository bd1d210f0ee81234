#include "platform/user_directories.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isDirectory(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Directory names are read as bytes: a home or configuration directory whose name is not UTF-8
// must come out as the same name, which a detour through text would not give.

// $HOME, else the user's entry in the password database; the empty path when neither is absolute.
std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        return home;
    }
    const passwd* user = ::getpwuid(::getuid());
    if (!user || !user->pw_dir || user->pw_dir[0] != '/') {
        return {};
    }
    return user->pw_dir;
}

// The directory an XDG variable names when it holds an absolute path (a relative one is ignored,
// as the standard says), else `fallback` under the home directory.
std::filesystem::path xdgDirectory(const char* variable, const std::filesystem::path& fallback) {
    if (const char* configured = std::getenv(variable); configured && configured[0] == '/') {
        return configured;
    }
    const std::filesystem::path home = homeDirectory();
    return home.empty() ? home : home / fallback;
}

} // namespace

bool isWritableDirectory(const std::filesystem::path& directory) {
    return isDirectory(directory) && ::access(directory.c_str(), W_OK | X_OK) == 0;
}

std::filesystem::path userConfigDirectory() {
    return xdgDirectory("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path userStateDirectory() {
    return xdgDirectory("XDG_STATE_HOME", std::filesystem::path(".local") / "state");
}

bool createPrivateDirectories(const std::filesystem::path& directory) {
    std::filesystem::path partial;
    for (const std::filesystem::path& part : directory) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return isDirectory(directory);
}
