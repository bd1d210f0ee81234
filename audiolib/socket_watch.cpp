#include "audiolib/socket_watch.h"

#include <array>
#include <sys/inotify.h>
#include <unistd.h>

namespace audiolib {

SocketWatch::SocketWatch()
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

SocketWatch::~SocketWatch() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void SocketWatch::watch(std::filesystem::path socket) {
    socket_ = std::move(socket);
    follow();
}

void SocketWatch::stop() {
    socket_.clear();
    follow();
}

// Watches the deepest folder of the path that exists: for the next folder down, or the socket,
// to be made there, or for the folder itself to go.
void SocketWatch::follow() {
    if (watch_ >= 0) {
        inotify_rm_watch(fd_, watch_);
        watch_ = -1;
    }
    std::error_code error;
    present_ = !socket_.empty() && std::filesystem::exists(socket_, error);
    if (fd_ < 0 || socket_.empty()) {
        return;
    }
    for (std::filesystem::path dir = socket_.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        watch_ = inotify_add_watch(fd_, dir.c_str(),
                                   IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF |
                                       IN_MOVE_SELF | IN_ONLYDIR);
        inSocketFolder_ = dir == socket_.parent_path();
        if (watch_ >= 0 || dir == dir.root_path()) {
            return;
        }
    }
}

// A socket made again while the old one's file was still there (a server killed, then started
// again) counts as well: the watch sees it made.
bool SocketWatch::appeared() {
    if (fd_ < 0) {
        return false;
    }
    alignas(inotify_event) std::array<char, 4096> events{};
    bool seen = false;
    bool made = false;
    for (ssize_t got; (got = read(fd_, events.data(), events.size())) > 0;) {
        seen = true;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
            made = made || (event->wd == watch_ && inSocketFolder_ &&
                            (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0 &&
                            socket_.filename() == event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (!seen) {
        return false;
    }
    const bool before = present_;
    follow();
    return present_ && (made || !before);
}

} // namespace audiolib
