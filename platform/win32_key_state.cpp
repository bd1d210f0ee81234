#include "platform/win32_key_state.h"

#include <windows.h>

void Win32KeyState::snapshot(KeySnapshot& keys) {
    keys[0] = 0;
    for (int code = 1; code < static_cast<int>(keys.size()); ++code) {
        keys[code] = GetAsyncKeyState(code);
    }
}
