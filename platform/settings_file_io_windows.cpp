#include "platform/settings_file_io.h"

#include <windows.h>

namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE handle)
        : handle_(handle) {}
    ~FileHandle() {
        if (valid()) {
            CloseHandle(handle_);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

} // namespace

ReadResult readRegularFile(const std::filesystem::path& file, std::string& content,
                           FileMode* mode) {
    // Others may go on reading, writing or replacing the file meanwhile, as with a POSIX open.
    FileHandle handle(CreateFileW(file.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadResult::Missing
                                                                              : ReadResult::Failed;
    }
    // A pipe, a console or a device answers with another type, and is never read.
    LARGE_INTEGER size{};
    if (GetFileType(handle.get()) != FILE_TYPE_DISK || !GetFileSizeEx(handle.get(), &size) ||
        size.QuadPart > kMaxSettingsFileSize) {
        return ReadResult::Failed;
    }
    if (mode) {
        BY_HANDLE_FILE_INFORMATION information{};
        *mode = GetFileInformationByHandle(handle.get(), &information)
                    ? information.dwFileAttributes
                    : FILE_ATTRIBUTE_NORMAL;
    }
    content.clear();
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle.get(), buffer, sizeof buffer, &got, nullptr)) {
            return ReadResult::Failed;
        }
        if (got == 0) {
            return ReadResult::Ok;
        }
        content.append(buffer, got);
        if (content.size() > static_cast<std::size_t>(kMaxSettingsFileSize)) {
            return ReadResult::Failed;
        }
    }
}

// The read-only attribute, or an access list that refuses writing, keeps the file as it is. The
// attribute is looked at first: an administrator's open for writing would pass over it.
bool mayNotBeWritten(const std::filesystem::path& file, FileMode mode) {
    if (mode & FILE_ATTRIBUTE_READONLY) {
        return true;
    }
    FileHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return !handle.valid();
}
