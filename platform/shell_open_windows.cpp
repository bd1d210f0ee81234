#include "platform/shell_open.h"
#include "platform/wide_text_windows.h"

#include <windows.h>
// needs the types windows.h declares
#include <shellapi.h>

bool shellOpen(std::string_view address) {
    // An address never starts with "-"; refused here as on every system, so nothing reads it as
    // an option of its handler.
    if (address.empty() || address.front() == '-') {
        return false;
    }
    const std::wstring wide = wideFromUtf8(address);
    if (wide.empty()) {
        return false;
    }
    // The address goes to the shell's "open" verb as the file to open, never as a command line.
    // Values above 32 mean the handler was started.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}
