#include "platform/atomic_file.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <windows.h>

namespace {

// Where the replacement happens: the link's target for a symbolic link.
std::filesystem::path replacedFile(const std::filesystem::path& file) {
    std::error_code error;
    if (std::filesystem::is_symlink(file, error)) {
        const std::filesystem::path target = std::filesystem::canonical(file, error);
        if (!error) {
            return target;
        }
    }
    return std::filesystem::absolute(file, error);
}

bool writeAll(HANDLE file, std::string_view content) {
    while (!content.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, content.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        content.remove_prefix(written);
    }
    return true;
}

// The reason of the last failed call, kept where the caller asked for it.
bool failed(std::error_code* failure) {
    if (failure) {
        *failure = std::error_code(static_cast<int>(GetLastError()), std::system_category());
    }
    return false;
}

} // namespace

// The new content goes to a temporary file beside the target and reaches the disk; then one
// rename, written through to the disk, puts it in the target's place. A file that was there keeps
// its attributes (hidden, for one) and its access list. `newFilePermissions` has no counterpart
// here: a new file gets the access list of its directory.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view content,
                         std::filesystem::perms, std::error_code* failure) {
    const std::filesystem::path target = replacedFile(file);
    if (target.empty() || !target.has_filename()) {
        SetLastError(ERROR_INVALID_NAME);
        return failed(failure);
    }
    const DWORD oldAttributes = GetFileAttributesW(target.c_str());
    if (oldAttributes != INVALID_FILE_ATTRIBUTES && (oldAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return failed(failure);
    }
    std::filesystem::path temporary;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 16 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = target;
        temporary += L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                     std::to_wstring(GetTickCount64() + attempt) + L".new";
        handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            return failed(failure);
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        return failed(failure);
    }
    const bool written = writeAll(handle, content) && FlushFileBuffers(handle);
    const DWORD writeError = GetLastError();
    CloseHandle(handle);
    if (written && oldAttributes != INVALID_FILE_ATTRIBUTES) {
        // The new file takes the old one's attributes. (A read-only file refuses the rename, and
        // keeps its content.)
        const DWORD kept =
            oldAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        SetFileAttributesW(temporary.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
    }
    if (!written || !MoveFileExW(temporary.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = written ? GetLastError() : writeError;
        DeleteFileW(temporary.c_str());
        SetLastError(error);
        return failed(failure);
    }
    return true;
}
