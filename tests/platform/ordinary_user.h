#pragma once

#include <sys/wait.h>
#include <unistd.h>

// Runs `attempt` as an ordinary user: root may write anywhere, so as root it runs in a child
// process that has become the user nobody; gives the attempt's exit code, or -1 when the
// rights could not be dropped.
template <typename Attempt> int asOrdinaryUser(Attempt attempt) {
    if (::geteuid() != 0) {
        return attempt();
    }
    const pid_t child = ::fork();
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0) {
            ::_exit(255);
        }
        ::_exit(attempt());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) {
        return -1;
    }
    return WEXITSTATUS(status);
}
