#include "platform/shared_library.h"

#include <algorithm>
#include <cstdint>
#include <windows.h>

// The image this code is linked into, as the loader mapped it: the machine and the optional
// header's kind (PE32 or PE32+) that a DLL must share to be loaded here.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE handle)
        : handle_(handle) {}
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Whether `length` bytes from `offset` lie within a file of `size` bytes, without overflow.
bool within(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

bool readAt(HANDLE file, void* into, DWORD length, std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    return ReadFile(file, into, length, &got, &at) && got == length;
}

const IMAGE_NT_HEADERS& ourHeaders() {
    const auto* base = reinterpret_cast<const std::uint8_t*>(&__ImageBase);
    return *reinterpret_cast<const IMAGE_NT_HEADERS*>(base + __ImageBase.e_lfanew);
}

// The DOS stub's header, the PE signature, the file and optional headers, the section table,
// every section's raw data and the symbols must lie within the file.
LibraryFileCheck checkPe(HANDLE file, std::uint64_t size) {
    IMAGE_DOS_HEADER dos{};
    if (size < 2)
        return size == 0 ? LibraryFileCheck::CutShort : LibraryFileCheck::NotALibrary;
    if (!readAt(file, &dos, static_cast<DWORD>(std::min<std::uint64_t>(size, sizeof dos)), 0))
        return LibraryFileCheck::Unreadable;
    if (dos.e_magic != IMAGE_DOS_SIGNATURE)
        return LibraryFileCheck::NotALibrary;
    if (size < sizeof dos || dos.e_lfanew < 0)
        return LibraryFileCheck::CutShort;
    const std::uint64_t ntOffset = static_cast<std::uint64_t>(dos.e_lfanew);
    constexpr std::uint64_t kFixedPart = sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
    if (!within(ntOffset, kFixedPart, size))
        return LibraryFileCheck::CutShort;
    DWORD signature = 0;
    IMAGE_FILE_HEADER header{};
    if (!readAt(file, &signature, sizeof signature, ntOffset) ||
        !readAt(file, &header, sizeof header, ntOffset + sizeof signature))
        return LibraryFileCheck::Unreadable;
    if (signature != IMAGE_NT_SIGNATURE)
        return LibraryFileCheck::NotALibrary;
    const IMAGE_NT_HEADERS& ours = ourHeaders();
    if (header.Machine != ours.FileHeader.Machine || !(header.Characteristics & IMAGE_FILE_DLL))
        return LibraryFileCheck::ForeignLibrary;
    const std::uint64_t optionalOffset = ntOffset + kFixedPart;
    if (header.SizeOfOptionalHeader < sizeof(WORD) ||
        !within(optionalOffset, header.SizeOfOptionalHeader, size))
        return LibraryFileCheck::CutShort;
    WORD magic = 0;
    if (!readAt(file, &magic, sizeof magic, optionalOffset))
        return LibraryFileCheck::Unreadable;
    if (magic != ours.OptionalHeader.Magic)
        return LibraryFileCheck::ForeignLibrary;
    if (header.NumberOfSections == 0)
        return LibraryFileCheck::NotALibrary;
    // An unstripped library ends in its symbols and their names (the names' table starts with
    // its size), which a cut file loses first.
    constexpr std::uint64_t kSymbolSize = 18;
    if (header.PointerToSymbolTable != 0) {
        const std::uint64_t names =
            header.PointerToSymbolTable + std::uint64_t{header.NumberOfSymbols} * kSymbolSize;
        DWORD namesSize = 0;
        if (!within(names, sizeof namesSize, size))
            return LibraryFileCheck::CutShort;
        if (!readAt(file, &namesSize, sizeof namesSize, names))
            return LibraryFileCheck::Unreadable;
        if (!within(names, namesSize, size))
            return LibraryFileCheck::CutShort;
    }

    const std::uint64_t tableOffset = optionalOffset + header.SizeOfOptionalHeader;
    const std::uint64_t tableSize =
        std::uint64_t{header.NumberOfSections} * IMAGE_SIZEOF_SECTION_HEADER;
    if (!within(tableOffset, tableSize, size))
        return LibraryFileCheck::CutShort;
    for (WORD i = 0; i < header.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER section{};
        if (!readAt(file, &section, sizeof section, tableOffset + i * IMAGE_SIZEOF_SECTION_HEADER))
            return LibraryFileCheck::Unreadable;
        if (section.SizeOfRawData != 0 &&
            !within(section.PointerToRawData, section.SizeOfRawData, size))
            return LibraryFileCheck::CutShort;
    }
    return LibraryFileCheck::Loadable;
}

} // namespace

LibraryFileCheck checkLibraryFile(const std::filesystem::path& path) {
    const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return LibraryFileCheck::Missing;
        // A directory is refused with "access denied" too: tell it apart by its attributes.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return LibraryFileCheck::NotAFile;
        return error == ERROR_ACCESS_DENIED ? LibraryFileCheck::Unreadable
                                            : LibraryFileCheck::NotAFile;
    }
    LARGE_INTEGER size{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        return LibraryFileCheck::NotAFile;
    if (!GetFileSizeEx(file.get(), &size))
        return LibraryFileCheck::Unreadable;
    return checkPe(file.get(), static_cast<std::uint64_t>(size.QuadPart));
}

namespace {

// The system's text for an error code, in UTF-8.
std::string messageOf(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length > 0) {
        const int needed = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr,
                                               0, nullptr, nullptr);
        message.resize(static_cast<std::size_t>(std::max(needed, 0)));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), needed,
                            nullptr, nullptr);
    }
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(error) : message;
}

// A path with a directory in it is loaded from there, and the libraries it needs are looked for
// beside it first; a bare name goes through the system's search.
HMODULE load(const std::filesystem::path& path, std::string& error) {
    const std::wstring& name = path.native();
    const bool hasDirectory = name.find_first_of(L"\\/") != std::wstring::npos;
    // No "cannot find the file" box from the system: a failed load is reported by the caller.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module =
        LoadLibraryExW(name.c_str(), nullptr, hasDirectory ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
    const DWORD failure = GetLastError();
    SetErrorMode(oldMode);
    if (!module) {
        error = path.string() + ": " + messageOf(failure);
    }
    return module;
}

} // namespace

// Every reference of a DLL is bound when it loads, and its exports are found only through
// symbol().
SharedLibrary::SharedLibrary(const std::filesystem::path& path)
    : handle_(nullptr) {
    // error_ is made after handle_: the load writes it once both exist.
    handle_ = load(path, error_);
}

SharedLibrary::~SharedLibrary() {
    if (handle_) {
        FreeLibrary(static_cast<HMODULE>(handle_));
    }
}

void* SharedLibrary::symbol(const char* name) const {
    if (!handle_) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}
