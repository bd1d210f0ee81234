#include "platform/thread_start.h"

#include <system_error>
#include <thread>

bool startDetachedThread(ThreadRoutine routine, std::intptr_t argument) {
    if (!routine) {
        return false;
    }
    try {
        std::thread(routine, argument).detach();
        return true;
    } catch (const std::system_error&) {
        // Out of threads or memory: the caller decides whether a lost start matters.
        return false;
    }
}
