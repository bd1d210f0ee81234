// A press through the board's API beside a click in its window, and `soundboard --play N` where
// the board has it: from the press to its first sound on a sink's monitor, press for press in
// turn so that all meet the same load of the machine, beside a warm stream (the floor).
//
//   remote_press_probe SOURCE X Y STOP_X STOP_Y PORT BUTTON WAV PRESSES [PLAY_PROGRAM]
//
// The window's button at X,Y (the screen's coordinates) is clicked through XTest, released at
// the stamp, as click_probe does (bench/e2e_audio/click_probe.cpp has the method). The page's
// press is the request the page sends, POST /api/play/BUTTON, on a connection to 127.0.0.1:PORT
// kept open as the browser keeps it, stamped just before it is written. With PLAY_PROGRAM, its
// `--play BUTTON` is started, stamped just before the start. Each sound is stopped once heard:
// the window's by its stop button (STOP_X, STOP_Y), the others by POST /api/stop.

#include "bench/common/clock.h"
#include "bench/common/latencies.h"
#include "bench/common/monitor.h"
#include "bench/common/warm_stream.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using bench::nowMs;
using bench::sleepMs;

struct Probe {
    const char* name;
    std::vector<std::vector<double>> latencies; // per instrument
    int missed = 0;
};

// One kept connection to the page server; answers are read and dropped.
class ApiConnection {
public:
    explicit ApiConnection(int port)
        : port_(port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::perror("connect");
            std::exit(1);
        }
    }
    ~ApiConnection() { close(fd_); }

    void post(const std::string& path) {
        const std::string request = "POST " + path +
                                    " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                    "\r\nContent-Length: 0\r\n\r\n";
        if (write(fd_, request.data(), request.size()) != ssize_t(request.size())) {
            std::perror("write");
            std::exit(1);
        }
    }
    // Reads one answer: its headers and the body its Content-Length gives.
    void answer() {
        std::string got;
        char buffer[4096];
        for (;;) {
            const std::size_t end = got.find("\r\n\r\n");
            if (end != std::string::npos) {
                const std::size_t at = got.find("Content-Length: ");
                const std::size_t length =
                    at == std::string::npos ? 0 : std::stoul(got.substr(at + 16));
                if (got.size() >= end + 4 + length)
                    return;
            }
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                std::fprintf(stderr, "the page server closed the connection\n");
                std::exit(1);
            }
            got.append(buffer, std::size_t(n));
        }
    }

private:
    int port_;
    int fd_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 10 && argc != 11) {
        std::fprintf(stderr, "usage: see the top of press_probe.cpp\n");
        return 2;
    }
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    const int stopX = std::atoi(argv[4]), stopY = std::atoi(argv[5]);
    const int port = std::atoi(argv[6]);
    const std::string button = argv[7];
    const char* wav = argv[8];
    const int presses = std::atoi(argv[9]);
    const char* playProgram = argc == 11 ? argv[10] : nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    bench::Monitors monitors(argv[1], "remote_press_probe");
    bench::WarmStream warm(wav, "remote_press_probe");
    ApiConnection api(port);
    sleepMs(500);

    const std::vector<std::vector<double>> none(monitors.size());
    Probe window{"window", none}, page{"page", none}, command{"--play", none}, stream{"warm", none};
    std::vector<Probe*> turns = {&window, &page, &stream};
    if (playProgram)
        turns.insert(turns.begin() + 2, &command);
    for (std::size_t press = 0; press < turns.size() * std::size_t(presses); ++press) {
        Probe& probe = *turns[press % turns.size()];
        while (nowMs() - monitors.lastSound() < 300)
            sleepMs(50);
        if (&probe == &window) {
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            XSync(display, False);
            sleepMs(100);
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XSync(display, False);
            sleepMs(30); // a click as a hand makes it: down, then up
        }
        pid_t started = -1;
        const double pressed = nowMs();
        if (&probe == &window) {
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            XFlush(display);
        } else if (&probe == &page) {
            api.post("/api/play/" + button);
        } else if (&probe == &command) {
            const char* args[] = {playProgram, "--play", button.c_str(), nullptr};
            posix_spawn(&started, playProgram, nullptr, nullptr, const_cast<char**>(args), environ);
        } else {
            warm.trigger();
        }
        const std::vector<double> heard = monitors.waitForSound(pressed, 2000);
        if (&probe == &page)
            api.answer();
        if (&probe == &window) {
            XTestFakeMotionEvent(display, -1, stopX, stopY, CurrentTime);
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            XFlush(display);
        } else if (&probe == &stream) {
            warm.silence();
        } else {
            api.post("/api/stop");
            api.answer();
        }
        if (started > 0)
            waitpid(started, nullptr, 0);
        if (!bench::reportMissed(monitors, heard, probe.name, int(press / turns.size()) + 1)) {
            ++probe.missed;
        } else {
            for (std::size_t i = 0; i < heard.size(); ++i)
                probe.latencies[i].push_back(heard[i] - pressed);
        }
    }
    XCloseDisplay(display);
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (monitors.size() > 1)
            std::printf("monitor recorded by %s:\n", bench::nameOf(monitors.instrument(i)));
        for (const Probe* probe : turns)
            bench::printLatencies(probe->name, 7, probe->latencies[i]);
        bench::printRatios("page", "window", page.latencies[i], window.latencies[i]);
        if (playProgram)
            bench::printRatios("--play", "window", command.latencies[i], window.latencies[i]);
    }
    for (const Probe* probe : turns)
        if (probe->missed > 0)
            std::printf("%s: %d of %d presses not heard within 2 s\n", probe->name, probe->missed,
                        presses);
    return 0;
}
