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

} // namespace

bool isWritableDirectory(const std::filesystem::path& directory) {
    return isDirectory(directory) && ::access(directory.c_str(), W_OK | X_OK) == 0;
}

std::filesystem::path userConfigDirectory() {
    // Read as bytes: a home or configuration directory whose name is not UTF-8 must come out as
    // the same name, which a detour through text would not give.
    const char* configured = std::getenv("XDG_CONFIG_HOME");
    if (configured && configured[0] == '/') {
        return configured;
    }
    const char* home = std::getenv("HOME");
    std::string base = home && home[0] == '/' ? home : "";
    if (base.empty()) {
        const passwd* user = ::getpwuid(::getuid());
        if (!user || !user->pw_dir || user->pw_dir[0] != '/') {
            return {};
        }
        base = user->pw_dir;
    }
    return std::filesystem::path(base) / ".config";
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
