#pragma once

#include <filesystem>

namespace audiolib {

// Tells when a server's socket file appears, so that an output whose server went away connects
// again as soon as the server is back rather than at its next retry. The socket's folder may go
// with the server and come back with it: the watch follows the deepest folder of the path that
// exists, down to the socket. Its file descriptor becomes readable at each change it sees, for an
// event loop to wait on; the loop then asks appeared().
class SocketWatch {
public:
    SocketWatch();
    ~SocketWatch();
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;

    // -1 where the system gives no watch: the output then relies on its retries alone.
    int fd() const { return fd_; }
    // Watches for `socket` (nothing: stops watching).
    void watch(std::filesystem::path socket);
    void stop();
    // Takes in what the watch has seen since; true when the socket is there now and was not at
    // the last look. Never blocks.
    bool appeared();

private:
    void follow();

    int fd_ = -1;
    std::filesystem::path socket_;
    int watch_ = -1; // on the deepest folder of the socket's path that exists
    bool inSocketFolder_ = false;
    bool present_ = false;
};

} // namespace audiolib
