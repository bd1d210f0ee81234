/*
 * Answers from Win32 attribute calls, which need no open handle and describe a symbolic link
 * itself.
 */
#include "platform/file_attributes.h"

#include <windows.h>

bool nothingAt(const std::filesystem::path& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    const DWORD error = GetLastError();
    // A missing parent directory counts as nothing there too; any other error, such as access
    // denied, gives false.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

long long regularFileSize(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return -1;
    }
    // A directory, or a link of any kind (whose size is not its target's), is no regular file.
    if (data.dwFileAttributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) {
        return -1;
    }
    // Widened before the shift, as a DWORD has only 32 bits: high 1 and low 5 give 4294967301.
    return static_cast<long long>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                                  data.nFileSizeLow);
}

void markHidden(const std::filesystem::path& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
}
