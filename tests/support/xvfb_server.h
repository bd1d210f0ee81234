#pragma once

#include <string>
#include <sys/types.h>

// A private X server for one test program: started on a free display number, stopped by its
// process id when the object goes.
class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();

    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& display() const { return display_; } // ":N"
    pid_t pid() const { return pid_; }

    // Runs "xdotool args" against this server and waits for it; true when it succeeded.
    bool xdotool(const std::string& args) const;

private:
    bool start(int number);
    void stop();

    pid_t pid_ = -1;
    std::string display_;
};
