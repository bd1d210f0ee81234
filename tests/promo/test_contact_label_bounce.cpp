#include "platform/gui_hand_off.h"
#include "promo/contact_label_bounce.h"

#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A plain dispatcher in place of the GUI thread's event loop: bounce threads queue their moves,
// the test's main thread runs them. Never destroyed: a failing test may leave threads behind.
struct Dispatcher {
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<GuiRoutine> routines;
};
Dispatcher& dispatcher = *new Dispatcher;

void HandOver(GuiRoutine routine) {
    std::lock_guard lock(dispatcher.mutex);
    dispatcher.routines.push_back(routine);
    dispatcher.queued.notify_all();
}

// Runs `count` handed-over moves on this thread; gives the label's top after each.
std::vector<int> RunMoves(int count, const QWidget& label) {
    std::vector<int> tops;
    while (int(tops.size()) < count) {
        GuiRoutine routine = nullptr;
        {
            std::unique_lock lock(dispatcher.mutex);
            if (!dispatcher.queued.wait_for(lock, 20s, [] { return !dispatcher.routines.empty(); }))
                return tops;
            routine = dispatcher.routines.front();
            dispatcher.routines.pop_front();
        }
        routine();
        tops.push_back(label.y());
    }
    return tops;
}

bool NothingMoreHandedOver() {
    std::lock_guard lock(dispatcher.mutex);
    return dispatcher.routines.empty();
}

std::atomic<int> waits{0};
std::atomic<int> waitedMs{0};
void RecordWait(int milliseconds) {
    ++waits;
    waitedMs += milliseconds;
}

class ContactLabelBounceTest : public testing::Test {
protected:
    void SetUp() override {
        label.setGeometry(1, 1, 212, 48);
        ContactLabelBounce::SetLabel(&label);
        waits = 0;
        waitedMs = 0;
    }
    void TearDown() override { ContactLabelBounce::SetLabel(nullptr); }
    // Which way the next bounce goes: up when the last one went down (or none ran yet).
    static int NextStep() { return ContactLabelBounce::LabelRaised() ? +1 : -1; }

    ScopedOverride<GuiHandOff> handOver{guiHandOff, &HandOver};
    ScopedOverride<ContactLabelBounce::Sleep> recordWaits{ContactLabelBounce::waitBetweenMoves,
                                                          &RecordWait};
    QWidget frame;
    QWidget label{&frame};
};

std::vector<int> Ramp(int from, int step) {
    std::vector<int> tops;
    for (int i = 1; i <= ContactLabelBounce::kMoves; ++i)
        tops.push_back(from + i * step);
    return tops;
}

} // namespace

TEST_F(ContactLabelBounceTest, BouncesAlternateTwentyOnePixelMovesFiftyMillisecondsApart) {
    for (int bounce = 0; bounce < 4; ++bounce) {
        const int step = NextStep();
        const int top = label.y();
        std::thread(&ContactLabelBounce::Run, std::intptr_t{0}).join();
        EXPECT_EQ(ContactLabelBounce::LabelRaised(), step < 0);
        // The thread has ended and only handed its moves over: the label has not moved yet.
        EXPECT_EQ(label.y(), top);
        EXPECT_EQ(RunMoves(20, label), Ramp(top, step)) << "bounce " << bounce;
        EXPECT_TRUE(NothingMoreHandedOver());
    }
    EXPECT_EQ(label.y(), 1);
    EXPECT_EQ(waits, 4 * 20);
    EXPECT_EQ(waitedMs, 4 * 20 * 50);
}

TEST_F(ContactLabelBounceTest, FromRestTheFirstBounceRaisesTheLabelToMinusNineteen) {
    if (ContactLabelBounce::LabelRaised()) // an odd number ran before: bring it back down
        std::thread(&ContactLabelBounce::Run, std::intptr_t{0}).join(), RunMoves(20, label);
    label.move(1, 1);
    std::thread(&ContactLabelBounce::Run, std::intptr_t{0}).join();
    RunMoves(20, label);
    EXPECT_EQ(label.y(), -19);
    std::thread(&ContactLabelBounce::Run, std::intptr_t{0}).join();
    RunMoves(20, label);
    EXPECT_EQ(label.y(), 1);
}

TEST_F(ContactLabelBounceTest, OverlappingBouncesGoOppositeWaysAndLeaveTheLabelWhereItWas) {
    // Real waits, so that the bounces interleave.
    const ScopedOverride realWaits(ContactLabelBounce::waitBetweenMoves, [](int milliseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    });
    const bool raisedBefore = ContactLabelBounce::LabelRaised();
    const int top = label.y();
    std::thread first(&ContactLabelBounce::Run, std::intptr_t{0});
    std::this_thread::sleep_for(20ms);
    std::thread second(&ContactLabelBounce::Run, std::intptr_t{0});
    const std::vector<int> tops = RunMoves(40, label);
    first.join();
    second.join();

    ASSERT_EQ(tops.size(), 40u);
    int ups = 0, downs = 0, previous = top;
    for (int now : tops) {
        ASSERT_EQ(std::abs(now - previous), 1);
        (now < previous ? ups : downs) += 1;
        previous = now;
    }
    EXPECT_EQ(ups, 20);
    EXPECT_EQ(downs, 20);
    EXPECT_EQ(label.y(), top);
    EXPECT_EQ(ContactLabelBounce::LabelRaised(), raisedBefore); // two toggles
}

TEST_F(ContactLabelBounceTest, AMoveForALabelThatIsGoneDoesNothing) {
    auto* doomed = new QWidget(&frame);
    ContactLabelBounce::SetLabel(doomed);
    std::thread(&ContactLabelBounce::Run, std::intptr_t{0}).join();
    delete doomed;
    RunMoves(20, label); // the moves run against no label and change nothing else
    EXPECT_EQ(label.y(), 1);
}
