/*
 * Reads the state letter and start time of this process, then of a child that is stopped, killed
 * and reaped, and last of ids that name no process. waitpid confirms the stop and the reaping
 * before the reading that depends on it.
 */
#include "platform/process_stat.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child that stops itself: its state reads as stopped, and its start is not before ours.
TEST(ProcessStat, TellsTheStateAndStartOfARunningProcessAndNothingOfAGoneOne) {
    const auto self = readProcessStat(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->state, 'R');
    EXPECT_GT(self->startTicks, 0u);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    int status = 0;
    // WUNTRACED makes waitpid return for a stop as well as for an exit. Without it the call would
    // block, since the child stays stopped until it is killed below.
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    const auto stopped = readProcessStat(child);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->state, 'T');
    EXPECT_GE(stopped->startTicks, self->startTicks);

    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(readProcessStat(child)) << "a reaped process";
    EXPECT_FALSE(readProcessStat(0));
    EXPECT_FALSE(readProcessStat(-1));
}

} // namespace
