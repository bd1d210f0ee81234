// The watch for a server's socket, on real folders: the socket's folder may not be there yet, and
// may go and come back with the server.

#include "audiolib/socket_watch.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace audiolib {
namespace {

TEST(SocketWatch, SeesTheSocketMadeWhereverItsFoldersStand) {
    const TempDir dir;
    const auto socket = dir / "run" / "pulse" / "native";
    SocketWatch watch;
    ASSERT_GE(watch.fd(), 0);
    watch.watch(socket);
    EXPECT_FALSE(watch.appeared()) << "nothing happened yet";

    std::filesystem::create_directories(socket.parent_path());
    EXPECT_FALSE(watch.appeared()) << "folders alone";
    writeBytes(socket, "");
    EXPECT_TRUE(watch.appeared()) << "made in a folder made after the watch began";
    EXPECT_FALSE(watch.appeared()) << "told once";

    // The server stops and its folder goes with it, then both come back.
    std::filesystem::remove_all(dir / "run");
    EXPECT_FALSE(watch.appeared());
    std::filesystem::create_directories(socket.parent_path());
    writeBytes(socket, "");
    EXPECT_TRUE(watch.appeared());

    // A socket left behind by a killed server, replaced by the next one's.
    std::filesystem::remove(socket);
    writeBytes(socket, "");
    EXPECT_TRUE(watch.appeared()) << "made again";

    writeBytes(dir / "run" / "pulse" / "pid", "1");
    EXPECT_FALSE(watch.appeared()) << "another file";
    watch.stop();
    std::filesystem::remove(socket);
    writeBytes(socket, "");
    EXPECT_FALSE(watch.appeared()) << "no longer watched";
}

} // namespace
} // namespace audiolib
