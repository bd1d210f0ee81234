#include "platform/shared_library.h"
#include "platform/wide_text_windows.h"

#include <windows.h>

namespace {

// A path with a directory in it is loaded from there, and the libraries it needs are looked for
// beside it first; a bare name goes through the system's search.
HMODULE load(const std::string& path) {
    const std::wstring wide = wideFromUtf8(path);
    if (wide.empty()) {
        return nullptr;
    }
    const bool hasDirectory = wide.find_first_of(L"\\/") != std::wstring::npos;
    // No "cannot find the file" box from the system: a failed load is reported by the caller.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module =
        LoadLibraryExW(wide.c_str(), nullptr, hasDirectory ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
    SetErrorMode(oldMode);
    return module;
}

} // namespace

// On Windows `path` is UTF-8; every reference of a DLL is bound when it loads, and its exports
// are found only through symbol().
SharedLibrary::SharedLibrary(const std::string& path)
    : handle_(load(path)) {}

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
