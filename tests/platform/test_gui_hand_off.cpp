#include "platform/gui_hand_off.h"

#include <QCoreApplication>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

std::atomic<int> ran{0};
void Count() {
    ++ran;
}

int argc = 1;
char name[] = "test_gui_hand_off";
char* argv[] = {name, nullptr};

} // namespace

// One application per process, as in the program: the test is one case.
TEST(GuiHandOff, RoutinesFromOtherThreadsRunOnTheGuiThreadOnlyWhileTheApplicationLives) {
    ran = 0;
    handToGuiThread(&Count); // no application yet: dropped
    {
        auto application = std::make_unique<QCoreApplication>(argc, argv);
        std::thread([] {
            for (int i = 0; i < 3; ++i)
                handToGuiThread(&Count);
        }).join();
        EXPECT_EQ(ran, 0); // queued, not run on the thread that handed them over
        QCoreApplication::processEvents();
        EXPECT_EQ(ran, 3);

        // A worker still handing over while the application is destroyed.
        std::atomic<bool> stop{false};
        std::thread late([&stop] {
            while (!stop)
                handToGuiThread(&Count);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        application.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop = true;
        late.join();
    }
    const int before = ran;
    handToGuiThread(&Count);
    EXPECT_EQ(ran, before);
}
