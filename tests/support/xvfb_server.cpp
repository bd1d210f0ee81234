#include "tests/support/xvfb_server.h"

#include <X11/Xlib.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The process id written in the display's lock file, -1 for none.
pid_t lockHolder(int number) {
    std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
    long pid = -1;
    lock >> pid;
    return lock ? static_cast<pid_t>(pid) : -1;
}

} // namespace

XvfbServer::XvfbServer() {
    // Display numbers far from the usual :0 and :99, spread by process id so that test
    // programs running side by side rarely try the same one.
    const int first = 300 + static_cast<int>(getpid() % 500);
    for (int attempt = 0; attempt < 40 && !running(); ++attempt) {
        const int number = first + attempt;
        if (exists("/tmp/.X" + std::to_string(number) + "-lock") ||
            exists("/tmp/.X11-unix/X" + std::to_string(number))) {
            continue;
        }
        start(number);
    }
}

XvfbServer::~XvfbServer() {
    stop();
}

bool XvfbServer::start(int number) {
    const std::string name = std::string(":").append(std::to_string(number));
    // -noreset: the server would otherwise start afresh each time its last client leaves,
    // dropping the connections that arrive meanwhile and forgetting the keys held.
    std::vector<std::string> args = {"Xvfb",        name,        "-screen", "0",
                                     "1280x800x24", "-nolisten", "tcp",     "-noreset"};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        // The server goes with this program even when a test crashes before stopping it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(1);
        }
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    pid_ = pid;
    display_ = name;
    // Ready once it holds the display's lock and accepts a connection; gone if another server
    // took the number first.
    for (auto waited = 0ms; waited < 10s; waited += 20ms) {
        if (lockHolder(number) == pid_) {
            if (Display* probe = XOpenDisplay(name.c_str())) {
                XCloseDisplay(probe);
                return true;
            }
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    stop();
    return false;
}

void XvfbServer::stop() {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

bool XvfbServer::xdotool(const std::string& args) const {
    const std::string command = "DISPLAY=" + display_ + " xdotool " + args;
    return std::system(command.c_str()) == 0;
}
