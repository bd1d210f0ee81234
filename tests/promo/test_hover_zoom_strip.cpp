#include "app/event_bindings.h"
#include "app/main_window.h"
#include "app/promo_controls.h"
#include "playback/background_saver.h"
#include "promo/hover_zoom_strip.h"
#include "toolkit/tab_control.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The gallery's table, written out here rather than taken from the code under test: each
// picture's rest and enlarged rectangles in the tab control.
struct Place {
    const char* name;
    QRect rest, enlarged;
};
const Place kPlaces[] = {
    {"图片框7", {2, 32, 100, 100}, {2, 32, 130, 170}},
    {"图片框10", {106, 32, 100, 100}, {106, 32, 220, 140}},
    {"图片框11", {210, 32, 180, 100}, {150, 32, 280, 120}},
    {"图片框9", {2, 136, 100, 90}, {2, 74, 150, 150}},
    {"图片框12", {106, 136, 230, 90}, {106, 100, 290, 130}},
};

// Counts the geometry changes a widget goes through.
class GeometryChanges : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            ++count;
        return false;
    }
};

class HoverZoomTest : public testing::Test {
protected:
    BackgroundSaver saver; // outlives the window, as in the program
    void SetUp() override {
        BindEvents(window,
                   QFile::encodeName(settings.filePath(QStringLiteral("配置.ini"))).constData(),
                   saver);
        tabs->headerBar()->setCurrentIndex(4); // the web-site page
    }

    // A mouse move as the window system delivers it: to the widget under the pointer, from
    // where it travels up to the parents that the widget leaves it to.
    void MoveOver(QWidget* widget, QPoint at = {3, 3}) {
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
    void Hover(std::size_t i) { MoveOver(gallery[i]); }

    // The first point of the window, row by row, that no control covers.
    QPoint BareSurface() const {
        for (int y = 0; y < window.height(); ++y)
            for (int x = 0; x < window.width(); ++x)
                if (!window.childAt(x, y))
                    return {x, y};
        return {-1, -1};
    }

    // The number of gallery pictures that are not at rest; ADD_FAILURE for any that is neither
    // at rest nor enlarged.
    int Enlarged() const {
        int enlarged = 0;
        for (std::size_t i = 0; i < gallery.size(); ++i) {
            const QRect now = gallery[i]->geometry();
            if (now == kPlaces[i].enlarged)
                ++enlarged;
            else if (now != kPlaces[i].rest)
                ADD_FAILURE() << kPlaces[i].name << " stands at neither of its rectangles";
        }
        return enlarged;
    }

    const QTemporaryDir settings; // never written: no device is picked here
    MainWindow window;
    TabControl* tabs = window.control<TabControl>(QStringLiteral("选择夹1"));
    HoverZoomStrip::Pictures gallery = GalleryOf(window);
};

} // namespace

TEST_F(HoverZoomTest, EveryPictureStartsAtRestAtItsPlaceInTheWindow) {
    for (std::size_t i = 0; i < gallery.size(); ++i) {
        ASSERT_NE(gallery[i], nullptr) << kPlaces[i].name;
        EXPECT_EQ(gallery[i]->objectName(), QString::fromUtf8(kPlaces[i].name));
        EXPECT_EQ(gallery[i]->parentWidget(), tabs);
        EXPECT_EQ(gallery[i]->geometry(), kPlaces[i].rest) << kPlaces[i].name;
    }
}

TEST_F(HoverZoomTest, TheHoveredPictureIsEnlargedOnTopAndTheOthersAreAtRest) {
    // Every picture after every other one (and after itself): never two enlarged.
    for (std::size_t before = 0; before < gallery.size(); ++before) {
        for (std::size_t i = 0; i < gallery.size(); ++i) {
            Hover(before);
            Hover(i);
            EXPECT_EQ(gallery[i]->geometry(), kPlaces[i].enlarged) << kPlaces[i].name;
            EXPECT_EQ(Enlarged(), 1) << kPlaces[before].name << " then " << kPlaces[i].name;
            const QRect enlarged = kPlaces[i].enlarged.intersected(tabs->rect());
            for (QPoint corner : {enlarged.topLeft(), enlarged.bottomRight(), enlarged.center()})
                EXPECT_EQ(tabs->childAt(corner), gallery[i]) << kPlaces[i].name << " is covered";
        }
    }
}

TEST_F(HoverZoomTest, MovesWithinAnEnlargedPictureChangeNothing) {
    Hover(2);
    GeometryChanges changes;
    for (QWidget* picture : gallery)
        picture->installEventFilter(&changes);
    for (int x = 5; x < 200; x += 13)
        MoveOver(gallery[2], {x, 40});
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(gallery[2]->geometry(), kPlaces[2].enlarged);
}

TEST_F(HoverZoomTest, TheWideUpperRightPictureReachesPastTheTabControlAndIsCutThere) {
    window.show();
    Hover(2); // 图片框11
    EXPECT_EQ(gallery[2]->geometry().right() + 1, 430);
    EXPECT_EQ(tabs->width(), 400);
    EXPECT_EQ(tabs->childAt(399, 60), gallery[2]);
    EXPECT_EQ(gallery[2]->visibleRegion().boundingRect().right() + 1, 400 - 150);
}

TEST_F(HoverZoomTest, PicturesHoveredLaterLieAboveThoseHoveredBefore) {
    for (std::size_t i : {4u, 0u, 3u, 1u, 2u})
        Hover(i);
    std::vector<QWidget*> stacking;
    for (QObject* child : tabs->children())
        if (std::find(gallery.begin(), gallery.end(), child) != gallery.end())
            stacking.push_back(static_cast<QWidget*>(child));
    EXPECT_EQ(stacking, (std::vector{gallery[4], gallery[0], gallery[3], gallery[1], gallery[2]}));
}

TEST_F(HoverZoomTest, OnlyTheWindowsBareSurfaceBringsTheLowerWidePictureBack) {
    auto* siteButton = window.control<QWidget>(QStringLiteral("超级按钮2"));
    const QPoint onButton = siteButton->geometry().center();
    Hover(4); // 图片框12 covers the web-site button while enlarged
    EXPECT_EQ(tabs->childAt(onButton), gallery[4]);

    // Over the page's background and over controls outside the strip it stays enlarged; the
    // chat badge passes its moves on to the window, which must not take them for its own.
    MoveOver(tabs, {395, 228});
    MoveOver(window.control<QWidget>(QStringLiteral("标签1")));
    MoveOver(window.control<QWidget>(QStringLiteral("图片框8")));
    EXPECT_EQ(gallery[4]->geometry(), kPlaces[4].enlarged);

    const QPoint bare = BareSurface();
    ASSERT_NE(bare, QPoint(-1, -1)) << "the window has no bare surface";
    MoveOver(&window, bare);
    EXPECT_EQ(gallery[4]->geometry(), kPlaces[4].rest);
    EXPECT_EQ(tabs->childAt(onButton), siteButton);
}

TEST_F(HoverZoomTest, TheWindowsSurfaceLeavesTheOtherPicturesAsTheyAre) {
    for (std::size_t i = 0; i < 4; ++i) {
        Hover(i);
        MoveOver(&window, BareSurface());
        EXPECT_EQ(gallery[i]->geometry(), kPlaces[i].enlarged) << kPlaces[i].name;
    }
}
