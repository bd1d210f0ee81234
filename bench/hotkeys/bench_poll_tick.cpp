// One tick of the hotkey poller: the key-state snapshot and the walk over the table, with the
// program's one registration (F6 alone). Figures side by side: the tick over a scripted snapshot
// (the poller's own work); the bare keymap query on a connection of its own (the peer: what any
// X client pays for one round trip); the tick over the real X key state with no input since the
// previous tick (the idle case, no round trip), and with a key tapped before each tick.
#include "hotkeys/hotkey_poller.h"
#include "platform/x11_key_state.h"
#include "tests/support/xvfb_server.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

// After the benchmark library, whose names Xlib's macros would replace.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

XvfbServer* server = nullptr;

void toggleRoutine(std::intptr_t) {}

bool noThread(ThreadRoutine, std::intptr_t) {
    return true;
}

// All keys up, as between presses.
class IdleKeys : public KeyStateSource {
public:
    void snapshot(KeySnapshot& keys) override { keys = idle_; }

private:
    KeySnapshot idle_{};
};

// CPU time the X server has used so far, in microseconds.
double serverCpuMicroseconds() {
    std::ifstream stat("/proc/" + std::to_string(server->pid()) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command name in parentheses; utime and stime are the 12th and 13th.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i == 12) {
            utime = std::stol(field);
        } else if (i == 13) {
            stime = std::stol(field);
        }
    }
    return double(utime + stime) * 1e6 / double(sysconf(_SC_CLK_TCK));
}

void BM_PollTickScripted(benchmark::State& state) {
    HotkeyPoller poller(std::make_unique<IdleKeys>(), noThread);
    poller.Register(toggleRoutine, 117);
    for (auto _ : state) {
        poller.Poll();
    }
}
BENCHMARK(BM_PollTickScripted);

void BM_XQueryKeymapPeer(benchmark::State& state) {
    Display* display = XOpenDisplay(server->display().c_str());
    if (!display) {
        state.SkipWithError("no X display");
        return;
    }
    char keymap[32];
    for (auto _ : state) {
        XQueryKeymap(display, keymap);
        benchmark::DoNotOptimize(keymap);
    }
    XCloseDisplay(display);
}
BENCHMARK(BM_XQueryKeymapPeer);

void BM_PollTickX11(benchmark::State& state) {
    auto keys = std::make_unique<X11KeyState>(server->display().c_str());
    if (!keys->connected() || !keys->seesRawEvents()) {
        state.SkipWithError("no X display with XInput 2.2");
        return;
    }
    HotkeyPoller poller(std::move(keys), noThread);
    poller.Register(toggleRoutine, 117);
    const double serverBefore = serverCpuMicroseconds();
    for (auto _ : state) {
        poller.Poll();
    }
    state.counters["server_cpu_us"] =
        benchmark::Counter((serverCpuMicroseconds() - serverBefore) / double(state.iterations()));
}
BENCHMARK(BM_PollTickX11);

void BM_PollTickX11AfterATap(benchmark::State& state) {
    auto keys = std::make_unique<X11KeyState>(server->display().c_str());
    Display* typist = XOpenDisplay(server->display().c_str());
    if (!keys->connected() || !keys->seesRawEvents() || !typist) {
        state.SkipWithError("no X display with XInput 2.2");
        return;
    }
    const KeyCode f6 = XKeysymToKeycode(typist, XK_F6);
    HotkeyPoller poller(std::move(keys), noThread);
    poller.Register(toggleRoutine, 117);
    for (auto _ : state) {
        state.PauseTiming();
        // Another client taps F6; once its round trip is back, the raw events are on their way.
        XTestFakeKeyEvent(typist, f6, True, CurrentTime);
        XTestFakeKeyEvent(typist, f6, False, CurrentTime);
        XSync(typist, False);
        state.ResumeTiming();
        poller.Poll();
    }
    XCloseDisplay(typist);
}
BENCHMARK(BM_PollTickX11AfterATap);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // the poll timer needs the thread's event dispatcher
    benchmark::Initialize(&argc, argv);
    XvfbServer xvfb;
    if (!xvfb.running()) {
        std::cerr << "could not start Xvfb\n";
        return 1;
    }
    server = &xvfb;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
