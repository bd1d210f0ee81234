#include "audiolib/device_number_file.h"

#include <string>
#include <windows.h>
// needs the types windows.h declares
#include <shlobj.h>

namespace audiolib {

// The user's local application data (%LOCALAPPDATA%): the numbers belong to this machine's
// devices, so they do not roam with the user.
std::optional<std::filesystem::path> UserDeviceNumberFile() {
    PWSTR folder = nullptr;
    std::optional<std::filesystem::path> file;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder)))
        file = std::filesystem::path(folder) / "audiolib" / "device-numbers";
    CoTaskMemFree(folder);
    return file;
}

// The new content goes to a temporary file beside the old one, reaches the disk, and one rename,
// written through, puts it in the old one's place.
bool WriteDeviceNumbers(const std::filesystem::path& file, const DeviceNumbers& numbers) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        return false;
    }
    std::filesystem::path temporary = file;
    temporary += L"." + std::to_wstring(GetCurrentProcessId()) + L".new";
    HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const std::string text = FormatDeviceNumbers(numbers);
    DWORD written = 0;
    const bool whole =
        WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size() && FlushFileBuffers(handle);
    CloseHandle(handle);
    if (!whole || !MoveFileExW(temporary.c_str(), file.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace audiolib
