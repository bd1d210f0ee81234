#include "audiolib/realtime_priority.h"

#include <windows.h>
// needs the types windows.h declares
#include <avrt.h>

namespace audiolib {

// The multimedia class scheduler raises a thread registered for professional audio above every
// ordinary thread for as long as it runs, without the rights a real-time priority class would
// need. Where the service does not run, the thread asks for the highest priority of its
// process's class instead. The registration lasts until the thread ends.
void AskRealtimePriority() {
    DWORD taskIndex = 0;
    if (!AvSetMmThreadCharacteristicsW(L"Pro Audio", &taskIndex)) {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    }
}

} // namespace audiolib
