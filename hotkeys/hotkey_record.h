#pragma once

#include "platform/thread_start.h"

#include <cstdint>
#include <vector>

// One registered key combination.
struct HotkeyRecord {
    std::int32_t id;        // 1000000 plus the record's 1-based place in the table
    ThreadRoutine handler;  // started on a new thread with id as its argument
    std::int32_t keyCode;   // as registered; > 0 fires while down, < 0 on a finished press
    std::int32_t modifiers; // 1 Alt, 2 Ctrl, 4 Shift, 8 left Windows key: exactly these held
    std::int32_t secondKey; // 0, or a key code whose key must be down as well
    std::int32_t latch;     // 1 once this press has been handled, until the trigger ends
};

// The registered combinations in registration order. Records are only ever appended, so a
// record's place, and with it its id, never changes.
using HotkeyTable = std::vector<HotkeyRecord>;
