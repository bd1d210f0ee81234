#pragma once

#include <cstdint>

// A thread's start routine with its one pointer-sized argument.
using ThreadRoutine = void (*)(std::intptr_t argument);

// Runs routine(argument) on a new thread that nobody waits for: the thread ends on its own when
// the routine returns. Returns false, and runs nothing, when routine is null or the system could
// not start a thread.
bool startDetachedThread(ThreadRoutine routine, std::intptr_t argument);
