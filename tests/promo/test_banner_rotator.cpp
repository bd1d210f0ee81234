#include "app/main_window.h"
#include "app/promo_controls.h"
#include "promo/banner_rotator.h"
#include "promo/contact_label_bounce.h"
#include "toolkit/label.h"
#include "toolkit/picture_box.h"
#include "toolkit/timer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <set>

namespace {

int bounceStarts = 0;

// Counts the bounce threads asked for and starts none, or runs the bounce on this thread.
bool CountingStarter(ThreadRoutine routine, std::intptr_t) {
    EXPECT_EQ(routine, &ContactLabelBounce::Run);
    ++bounceStarts;
    return false;
}
bool InlineStarter(ThreadRoutine routine, std::intptr_t argument) {
    routine(argument);
    return true;
}
void NoWait(int) {}

// The position (1…7) of the picture a box shows in its cycle; 0 when it shows none of them.
int PositionOf(const BannerBox& banner) {
    for (std::size_t k = 0; k < banner.cycle.size(); ++k)
        if (banner.box->picture() == banner.cycle[k])
            return int(k) + 1;
    return 0;
}

class BannerRotatorTest : public testing::Test {
protected:
    void SetUp() override {
        bounceStarts = 0;
        BannerRotator::SetUp(banners);
    }
    void Tick(int times) {
        for (int i = 0; i < times; ++i)
            BannerRotator::OnTick(banners);
    }
    std::array<int, 3> Positions() const {
        return {PositionOf(banners.boxes[0]), PositionOf(banners.boxes[1]),
                PositionOf(banners.boxes[2])};
    }

    ScopedOverride<BannerRotator::ThreadStarter> counting{BannerRotator::bounceStarter,
                                                          &CountingStarter};
    MainWindow window;
    Banners banners = BannersOf(window);
};

} // namespace

TEST(BannerBoxes, TheFormLeavesThemEmptyAndTheirCyclesAreSevenPicturesOfDistinctLengths) {
    MainWindow window;
    const Banners banners = BannersOf(window);
    std::set<qsizetype> lengths;
    for (const BannerBox& banner : banners.boxes) {
        ASSERT_NE(banner.box, nullptr);
        EXPECT_TRUE(banner.box->picture().isEmpty());
        for (const QByteArray& picture : banner.cycle)
            lengths.insert(picture.size());
    }
    EXPECT_EQ(lengths.size(), 21u);
}

TEST_F(BannerRotatorTest, SetUpShowsTheFirstPicturesStartsTheTimerAndSetsTheContactText) {
    EXPECT_EQ(Positions(), (std::array{1, 1, 1}));
    EXPECT_EQ(banners.timer->period(), 2500);
    EXPECT_TRUE(banners.timer->isRunning());
    EXPECT_EQ(banners.contactLabel->caption().toUtf8(),
              QByteArray(" 鸣岚音频调试QQ：800012345\r\n 鸣岚音频专业声卡调试"));
}

TEST_F(BannerRotatorTest, EachTickMovesEveryBoxOnePictureAlongItsCycle) {
    struct Row {
        int ticks;
        int position;
    };
    // Ticks are cumulative down the table.
    const Row rows[] = {{1, 2}, {5, 6}, {6, 7}, {7, 1}, {8, 2}, {14, 1}, {15, 2}};
    int ticked = 0;
    for (const Row& row : rows) {
        Tick(row.ticks - ticked);
        ticked = row.ticks;
        EXPECT_EQ(Positions(), (std::array{row.position, row.position, row.position}))
            << "after " << row.ticks << " ticks";
    }
    EXPECT_EQ(bounceStarts, ticked); // one bounce asked for on every tick
}

TEST_F(BannerRotatorTest, ABoxHoldingNoneOfItsPicturesKeepsItWhileTheOthersRotate) {
    const QByteArray third = banners.boxes[1].cycle[2];
    QByteArray sameLengthOtherBytes = third;
    sameLengthOtherBytes[sameLengthOtherBytes.size() / 2] ^= 0x5a;
    const QByteArray foreign[] = {
        {},                                 // emptied
        banners.boxes[0].cycle[3],          // a picture of another box's cycle
        sameLengthOtherBytes,               // one of its own lengths with other bytes
        QByteArray(third.constData(), 100), // the start of one of its own pictures
    };
    for (const QByteArray& picture : foreign) {
        BannerRotator::SetUp(banners);
        banners.boxes[1].box->setPicture(picture);
        Tick(3);
        EXPECT_EQ(banners.boxes[1].box->picture(), picture);
        EXPECT_EQ(PositionOf(banners.boxes[0]), 4);
        EXPECT_EQ(PositionOf(banners.boxes[2]), 4);
    }
}

TEST_F(BannerRotatorTest, APictureEqualToOneOfTheCycleButHeldElsewhereIsRecognised) {
    const QByteArray copy(banners.boxes[2].cycle[4].constData(), banners.boxes[2].cycle[4].size());
    banners.boxes[2].box->setPicture(copy); // equal bytes at another address
    Tick(1);
    EXPECT_EQ(PositionOf(banners.boxes[2]), 6);
}

TEST_F(BannerRotatorTest, ABounceThatCannotStartLeavesItsDirectionToTheNextOne) {
    const ScopedOverride noWait(ContactLabelBounce::waitBetweenMoves, &NoWait);
    const bool raisedBefore = ContactLabelBounce::LabelRaised();
    Tick(2); // the counting starter starts nothing
    EXPECT_EQ(ContactLabelBounce::LabelRaised(), raisedBefore);
    EXPECT_EQ(Positions(), (std::array{3, 3, 3})); // the rotation went on regardless

    const int top = banners.contactLabel->y();
    const ScopedOverride inlineStart(BannerRotator::bounceStarter, &InlineStarter);
    Tick(1);
    QCoreApplication::processEvents(); // the moves reach the label through the event loop
    EXPECT_EQ(ContactLabelBounce::LabelRaised(), !raisedBefore);
    EXPECT_EQ(banners.contactLabel->y(), top + (raisedBefore ? 20 : -20));
}
