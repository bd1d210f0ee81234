#include "platform/user_directories.h"

#include <windows.h>
// needs the types windows.h declares
#include <shlobj.h>
#include <string>

namespace {

bool isDirectory(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::filesystem::path knownFolder(REFKNOWNFOLDERID id) {
    PWSTR folder = nullptr;
    std::filesystem::path result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder)))
        result = std::filesystem::path(folder);
    CoTaskMemFree(folder);
    return result;
}

} // namespace

// Windows grants rights through access lists that the read-only attribute of a directory does not
// reflect: the one sure answer is a file created there, deleted again when its handle closes.
bool isWritableDirectory(const std::filesystem::path& directory) {
    if (!isDirectory(directory)) {
        return false;
    }
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        const std::filesystem::path probe =
            directory / (L".write-check-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                         std::to_wstring(GetTickCount64() + attempt));
        HANDLE file = CreateFileW(
            probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            return false;
        }
    }
    return false;
}

// The user's roaming application data (%APPDATA%), which follows the user from machine to machine
// like the settings kept in it.
std::filesystem::path userConfigDirectory() {
    return knownFolder(FOLDERID_RoamingAppData);
}

// The user's local application data (%LOCALAPPDATA%), which stays on this machine.
std::filesystem::path userStateDirectory() {
    return knownFolder(FOLDERID_LocalAppData);
}

// The user's profile folders already grant access to this user alone (and the system and
// administrators); a folder made inside one inherits that.
bool createPrivateDirectories(const std::filesystem::path& directory) {
    std::filesystem::path partial;
    for (const std::filesystem::path& part : directory) {
        partial /= part;
        // The root and the drive ("C:", "\") are there or cannot be made.
        if (partial == partial.root_path() || partial == partial.root_name()) {
            continue;
        }
        if (!CreateDirectoryW(partial.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            return false;
        }
    }
    return isDirectory(directory);
}
