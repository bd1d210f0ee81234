#include "audiolib/mapped_file.h"

#include <climits>
#include <string>
#include <windows.h>

namespace audiolib {
namespace {

// A file name given to the library is UTF-8; a name that is not valid UTF-8 is taken in the
// system's ANSI code page, as narrow names are on Windows.
std::wstring wideName(const char* path) {
    for (const UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int needed = MultiByteToWideChar(codePage, flags, path, -1, nullptr, 0);
        if (needed > 0) {
            std::wstring wide(static_cast<std::size_t>(needed), L'\0');
            MultiByteToWideChar(codePage, flags, path, -1, wide.data(), needed);
            wide.resize(static_cast<std::size_t>(needed) - 1);
            return wide;
        }
    }
    return {};
}

} // namespace

std::unique_ptr<MappedFile> MappedFile::open(const char* path) {
    const std::wstring name = wideName(path);
    if (name.empty()) {
        return nullptr;
    }
    // Others may write or replace the file meanwhile; the view keeps the pages it maps.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    LARGE_INTEGER size{};
    const void* data = nullptr;
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        if (HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr)) {
            data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
            CloseHandle(mapping); // the view keeps the mapping
        }
    }
    CloseHandle(file);
    if (!data) {
        return nullptr;
    }
    return std::unique_ptr<MappedFile>(new MappedFile(static_cast<const std::uint8_t*>(data),
                                                      static_cast<std::size_t>(size.QuadPart)));
}

MappedFile::~MappedFile() {
    UnmapViewOfFile(data_);
}

} // namespace audiolib
