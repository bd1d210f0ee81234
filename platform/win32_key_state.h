#pragma once

#include "platform/key_state.h"

// Key state of the whole desktop, whichever program has the focus: each virtual-key code is read
// with the system's asynchronous key-state query, which reports both "down now" and "pressed
// since the previous query" in the form a snapshot holds. The mouse buttons read as their own
// codes. Use it from one thread: the "pressed since" state is shared by the whole process.
class Win32KeyState : public KeyStateSource {
public:
    void snapshot(KeySnapshot& keys) override;
};
