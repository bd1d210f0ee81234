// The poller's share of one core while nothing is pressed: a process that does nothing but poll
// F6 at 100 Hz against the real X key state for a while, beside its peer, the same event loop
// waking up at 100 Hz to do nothing. Prints the process's and the X server's CPU time as a share
// of one core, measured from /proc. Usage: bench_poller_idle [seconds, default 10]
#include "hotkeys/hotkey_poller.h"
#include "platform/x11_key_state.h"
#include "tests/support/xvfb_server.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

void toggleRoutine(std::intptr_t) {}

// User plus system CPU time of a process so far, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2)); // fields from the 3rd on
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) { // utime, stime
            ticks += std::stod(field);
        }
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

struct Share {
    double process, server;
};

Share runIdle(int seconds, pid_t server) {
    const double processBefore = cpuSeconds(getpid());
    const double serverBefore = cpuSeconds(server);
    const auto start = std::chrono::steady_clock::now();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {(cpuSeconds(getpid()) - processBefore) / wall * 100,
            (cpuSeconds(server) - serverBefore) / wall * 100};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    XvfbServer xvfb;
    if (!xvfb.running()) {
        std::fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }

    Share wakeups{};
    {
        QTimer idle;
        QObject::connect(&idle, &QTimer::timeout, &idle, [] {});
        idle.start(HotkeyPoller::defaultPeriodMs);
        wakeups = runIdle(seconds, xvfb.pid());
    }

    Share polling{};
    {
        auto keys = std::make_unique<X11KeyState>(xvfb.display().c_str());
        if (!keys->connected()) {
            std::fprintf(stderr, "could not connect to %s\n", xvfb.display().c_str());
            return 1;
        }
        HotkeyPoller poller(std::move(keys));
        poller.Register(toggleRoutine, 117);
        polling = runIdle(seconds, xvfb.pid());
    }

    std::printf("idle for %d s, CPU as %% of one core       process   X server\n", seconds);
    std::printf("  empty 10 ms timer (peer)                  %6.3f     %6.3f\n", wakeups.process,
                wakeups.server);
    std::printf("  F6 poller at 100 Hz, real X key state     %6.3f     %6.3f\n", polling.process,
                polling.server);
    return 0;
}
