#include "audiolib/realtime_priority.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace audiolib {
namespace {

// The sound servers run their own threads at 5 or more; an output thread of a client stays below.
constexpr int kWantedPriority = 4;

} // namespace

void AskRealtimePriority() {
    int priority = kWantedPriority;
    rlimit limit{};
    // Without the privilege to exceed it, the real-time limit caps the priority a thread may take;
    // a limit of 0 makes the call fail, which leaves the thread as it was.
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur > 0) {
        priority = std::min<int>(priority, static_cast<int>(limit.rlim_cur));
    }
    sched_param param{};
    param.sched_priority = priority;
    // Refused without the right to it: the thread then keeps its ordinary priority.
    pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &param);
}

} // namespace audiolib
