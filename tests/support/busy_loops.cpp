/*
 * Runs the busy-loop script through bash with the count as its argument, and keeps the process id
 * so that the destructor can signal and reap it.
 */
#include "tests/support/busy_loops.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>

extern char** environ;

BusyLoops::BusyLoops(int count) {
    const std::string loops = std::to_string(count);
    char* argv[] = {const_cast<char*>("bash"), const_cast<char*>(SOUNDBOARD_BUSY_LOOPS),
                    const_cast<char*>(loops.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int failed = posix_spawnp(&pid_, "bash", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        // Throwing here keeps the destructor from running: kill with a pid_ of -1 would signal
        // every process this user may signal.
        throw std::runtime_error("cannot start the busy loops");
    }
}

BusyLoops::~BusyLoops() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}
