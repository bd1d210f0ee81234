#include "app/event_bindings.h"
#include "app/main_window.h"
#include "app/promo_controls.h"
#include "playback/background_saver.h"
#include "promo/banner_pacer.h"
#include "promo/contact_label_bounce.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/fake_audio_library.h"
#include "toolkit/label.h"
#include "toolkit/picture_box.h"
#include "toolkit/timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

std::int64_t fakeNow = 0;
std::int64_t FakeClock() {
    return fakeNow;
}

int bounceStarts = 0;
bool CountingStarter(ThreadRoutine, std::intptr_t) {
    ++bounceStarts;
    return false;
}

// How far a timer started just now may be from its interval on a busy machine.
constexpr int kSlackMs = 150;

int PositionOf(const BannerBox& banner) {
    for (std::size_t k = 0; k < banner.cycle.size(); ++k)
        if (banner.box->picture() == banner.cycle[k])
            return int(k) + 1;
    return 0;
}

// A window as the creation sequence leaves it, shown, with its banner ticks paced.
struct PacedBoard {
    PacedBoard() {
        BannerRotator::SetUp(banners);
        window.show();
    }

    std::array<int, 3> Positions() const {
        return {PositionOf(banners.boxes[0]), PositionOf(banners.boxes[1]),
                PositionOf(banners.boxes[2])};
    }
    int LabelTop() const { return banners.contactLabel->y(); }

    // Hides the window and gives how long the next tick was due to take then.
    std::int64_t Hide() {
        const int dueIn = pacer.nextTickIn();
        window.hide();
        return dueIn;
    }

    MainWindow window;
    Banners banners = BannersOf(window);
    BannerPacer pacer{banners, &window};
};

// The clock and the bounce threads are the test's.
class BannerPacerTest : public testing::Test {
protected:
    void SetUp() override {
        bounceStarts = 0;
        fakeNow = 1'000'000;
    }

    ScopedOverride<BannerPacer::Clock> clock{BannerPacer::clock, &FakeClock};
    ScopedOverride<BannerRotator::ThreadStarter> starter{BannerRotator::bounceStarter,
                                                         &CountingStarter};
};

} // namespace

TEST_F(BannerPacerTest, HiddenTheTicksStopAndNothingIsLeftToWakeTheProgram) {
    PacedBoard board;
    ASSERT_TRUE(board.banners.timer->isRunning());
    const std::int64_t dueIn = board.Hide();
    EXPECT_TRUE(board.pacer.paused());
    EXPECT_FALSE(board.banners.timer->isRunning());
    EXPECT_EQ(board.pacer.nextTickIn(), -1);
    board.window.hide(); // hidden twice: still one pause
    fakeNow += dueIn + 100;
    board.window.show();
    EXPECT_FALSE(board.pacer.paused());
    EXPECT_EQ(board.Positions(), (std::array{2, 2, 2}));
}

// Shown again, the board stands where the ticks missed would have left it, and the next tick comes
// on the old beat.
TEST_F(BannerPacerTest, ShownAgainTheBoardIsWhereTheMissedTicksWouldHaveLeftIt) {
    struct Row {
        const char* what;
        std::int64_t shownAfterDue; // how long after the first missed tick was due
        int position;               // of each banner box, 1 … 7
        int bouncesStarted;         // a bounce that would still be sliding starts now
        // The bounces done at once are odd in number: the direction has flipped and the label
        // rests 20 pixels away, on its other line.
        bool labelMoved;
        std::int64_t nextTickIn;
    };
    const Row rows[] = {
        {"shown before the tick was due", -500, 1, 0, false, 500},
        {"one tick missed, its bounce still sliding", 300, 2, 1, false, 2200},
        {"one tick missed, its bounce over", 1500, 2, 0, true, 1000},
        {"three missed, the last one's bounce sliding", 5100, 4, 1, false, 2400},
        {"seven missed: the banners back where they were", 16200, 1, 0, true, 1300},
        {"eight missed", 18700, 2, 0, false, 1300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PacedBoard board;
        bounceStarts = 0;
        const int topBefore = board.LabelTop();
        const bool raisedBefore = ContactLabelBounce::LabelRaised();

        fakeNow += board.Hide() + row.shownAfterDue;
        board.window.show();

        EXPECT_EQ(board.Positions(), (std::array{row.position, row.position, row.position}));
        EXPECT_EQ(bounceStarts, row.bouncesStarted);
        EXPECT_EQ(board.LabelTop() - topBefore, row.labelMoved ? (raisedBefore ? 20 : -20) : 0);
        EXPECT_EQ(ContactLabelBounce::LabelRaised(), row.labelMoved != raisedBefore);
        EXPECT_NEAR(board.pacer.nextTickIn(), row.nextTickIn, kSlackMs);
    }
}

TEST_F(BannerPacerTest, TheFirstTickAfterAPauseComesOnTheOldBeatThenTheTimerTicksAgain) {
    PacedBoard board;
    fakeNow += board.Hide() + 2450; // one tick missed; the next is 50 ms away
    board.window.show();
    ASSERT_EQ(board.Positions(), (std::array{2, 2, 2}));
    EXPECT_FALSE(board.banners.timer->isRunning());
    QElapsedTimer waited;
    waited.start();
    while (board.Positions()[0] == 2 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_EQ(board.Positions(), (std::array{3, 3, 3}));
    EXPECT_EQ(bounceStarts, 1);
    EXPECT_TRUE(board.banners.timer->isRunning());
    EXPECT_EQ(board.banners.timer->period(), 2500);
    EXPECT_NEAR(board.pacer.nextTickIn(), 2500, kSlackMs);
}

TEST_F(BannerPacerTest, HiddenAgainBeforeThatFirstTickTheBeatIsKept) {
    PacedBoard board;
    fakeNow += board.Hide() - 500;
    board.window.show(); // the next tick 500 ms away
    fakeNow += 200;
    const std::int64_t dueIn = board.Hide();
    EXPECT_NEAR(dueIn, 500, kSlackMs);
    fakeNow += dueIn + 2500 + 1200; // two missed
    board.window.show();
    EXPECT_EQ(board.Positions(), (std::array{3, 3, 3}));
    EXPECT_NEAR(board.pacer.nextTickIn(), 1300, kSlackMs);
}

TEST_F(BannerPacerTest, AMinimisedWindowPausesTheTicksLikeAHiddenOne) {
    PacedBoard board;
    board.window.showMinimized();
    EXPECT_TRUE(board.pacer.paused());
    EXPECT_FALSE(board.banners.timer->isRunning());
    board.window.showNormal();
    EXPECT_FALSE(board.pacer.paused());
}

// The program's own binding: the window's ticks are paced.
TEST(BannerPacerBinding, TheBoardsBannerTimerStopsWhileItsWindowIsHidden) {
    const FakeAudioLibrary audio; // the device list looks at it when the window shows again
    const TempDir directory;
    BackgroundSaver saver;
    MainWindow window;
    BindEvents(window, directory / "配置.ini", saver);
    BannerRotator::SetUp(BannersOf(window));
    window.show();
    EXPECT_TRUE(window.controls().bannerTimer->isRunning());
    window.hide();
    EXPECT_FALSE(window.controls().bannerTimer->isRunning());
    window.show();
    EXPECT_FALSE(window.controls().bannerTimer->isRunning()) << "until the tick on the old beat";
    ASSERT_NE(window.findChild<BannerPacer*>(), nullptr);
    EXPECT_FALSE(window.findChild<BannerPacer*>()->paused());
}
