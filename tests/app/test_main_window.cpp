#include "app/main_window.h"
#include "app/program_entry.h"
#include "platform/gbk_text.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/fake_audio_library.h"
#include "toolkit/combo_box.h"
#include "toolkit/fonts.h"
#include "toolkit/label.h"
#include "toolkit/picture_box.h"
#include "toolkit/skin_button.h"
#include "toolkit/slider.h"
#include "toolkit/tab_control.h"
#include "toolkit/theme.h"
#include "toolkit/timer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontInfo>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class MainWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() { InstallApplicationFonts(); }

    template <class T> T* get(const char* name) {
        T* control = window.control<T>(QString::fromUtf8(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    FakeAudioLibrary audio;
    TempDir programDirectory;
    MainWindow window;
};

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

TEST_F(MainWindowTest, FixedFrameWithTitleAndClientSize) {
    EXPECT_EQ(window.windowTitle(), U("YY主持、主播、直播、快手直播录段子必备音效软件"));
    EXPECT_EQ(window.size(), QSize(400, 470));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_EQ(window.windowIcon().availableSizes().value(0), QSize(48, 48));
    EXPECT_FALSE(window.isVisible()); // shown only after the creation sequence
}

TEST_F(MainWindowTest, EveryControlFitsTheClientArea) {
    const QRect client(0, 0, 400, 470);
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->objectName() == U("标签4"))
            continue; // the red rule starts 2 pixels left of the window
        EXPECT_TRUE(client.contains(child->geometry())) << child->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, ControlsHaveTheirPlaceFontColoursAndText) {
    struct Row {
        const char* name;
        QRect rect;
        int pixels;
        bool bold;
        QColor text;
        const char* caption;
    };
    const Row rows[] = {
        {"标签9", {120, 416, 208, 24}, 12, true, {255, 80, 128}, "按键盘上的F6键隐藏\\显示本软件"},
        {"标签8", {122, 366, 88, 24}, 14, true, {88, 48, 224}, "选择通道："},
        {"标签1",
         {120, 390, 272, 24},
         14,
         true,
         {255, 80, 128},
         "鸣岚工作室独家不卡麦选择声卡通道播放"},
        {"透明标签1", {8, 86, 72, 24}, 16, false, {0, 0, 255}, "音量调节："},
        {"透明标签3", {1, 1, 212, 48}, 14, false, {0, 0, 0}, ""},
        {"标签2", {0, 27, 384, 95}, 14, false, {0, 136, 255}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* label = get<Label>(row.name);
        EXPECT_EQ(label->geometry(), row.rect);
        EXPECT_EQ(label->font().pixelSize(), row.pixels);
        EXPECT_EQ(label->font().bold(), row.bold);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), row.text);
        if (row.caption) {
            EXPECT_EQ(label->caption(), U(row.caption));
        }
    }
    EXPECT_EQ(get<Label>("透明标签1")->font().family(), U("楷体"));
    EXPECT_EQ(get<Label>("透明标签3")->font().family(), U("微软雅黑"));
    EXPECT_EQ(get<Label>("透明标签3")->parentWidget()->objectName(), U("外形框1"));
    EXPECT_EQ(get<TabControl>("选择夹1")->headerBar()->font().family(), U("宋体"));
    EXPECT_EQ(get<TabControl>("选择夹1")->headerBar()->font().pixelSize(), 14);
    EXPECT_EQ(get<TabControl>("选择夹1")->geometry(), QRect(0, 125, 400, 230));

    // The grey bars and the red rule are filled with their colours.
    for (const char* bar : {"标签3", "标签5", "标签6", "标签7"}) {
        EXPECT_EQ(get<Label>(bar)->palette().color(QPalette::Window), QColor(128, 128, 128)) << bar;
        EXPECT_EQ(get<Label>(bar)->size(), QSize(4, 23));
    }
    EXPECT_EQ(get<Label>("标签4")->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(get<Label>("标签4")->geometry(), QRect(-2, 118, 398, 2));
}

TEST_F(MainWindowTest, MakersTextIsStoredAsGiven) {
    const QString text = get<Label>("标签2")->caption();
    EXPECT_TRUE(text.startsWith(
        U("    【鸣岚音频工作室】创于2013年8月，创始人：【鸣岚】\r\n    自2011年")));
    EXPECT_TRUE(text.endsWith(U("所有外置声卡、内置声卡都可以调试！")));
    const auto gbk = encodeGbk(text.toStdString());
    ASSERT_TRUE(gbk.has_value());
    EXPECT_EQ(gbk->size(), 323u);
    EXPECT_TRUE(get<Label>("标签2")->wordWrap());
}

TEST_F(MainWindowTest, PageCaptionsKeepTheirBlanks) {
    auto* tabs = get<TabControl>("选择夹1");
    ASSERT_EQ(tabs->pageCount(), 5);
    const char* captions[] = {"主播常用 ", " 主持常用 ", "更多音效 ", " 作者心声 ", " 官方网站"};
    for (int page = 0; page < 5; ++page)
        EXPECT_EQ(tabs->pageCaption(page), U(captions[page])) << page;
    EXPECT_EQ(tabs->currentPage(), 0);
}

TEST_F(MainWindowTest, GreyBarsLieOnTheBordersBetweenHeaders) {
    auto* tabs = get<TabControl>("选择夹1");
    const char* bars[] = {"标签3", "标签5", "标签6", "标签7"};
    for (int border = 0; border < 4; ++border) {
        const QRect bar = get<Label>(bars[border])->geometry();
        const int edge = tabs->x() + tabs->headerBar()->tabRect(border).right() + 1;
        EXPECT_GE(edge, bar.left()) << bars[border];
        EXPECT_LE(edge, bar.right() + 1) << bars[border];
    }
    // They cover the header strip from its top to its bottom.
    EXPECT_LE(get<Label>("标签3")->y(), tabs->y());
    EXPECT_GE(get<Label>("标签3")->geometry().bottom(),
              tabs->y() + tabs->headerBar()->height() - 1);
}

TEST_F(MainWindowTest, SoundButtonsFillTheirGrids) {
    struct Cell {
        int button, page, column, row;
        const char* caption;
    };
    const Cell cells[] = {
        {1, 1, 1, 1, "段子笑声"},  {30, 1, 5, 6, "邪恶笑声"}, {50, 2, 4, 2, "搞笑忐忑"},
        {37, 2, 5, 4, "催电话费"}, {65, 3, 1, 1, "小孩对骂"}, {61, 3, 5, 1, "警车"},
        {70, 3, 1, 2, "Windows"},  {86, 3, 5, 6, "敲钟声"},   {28, 1, 3, 6, "女孩哭声"},
        {41, 2, 1, 3, "女孩哭声"},
    };
    auto* tabs = get<TabControl>("选择夹1");
    for (const Cell& cell : cells) {
        const QString name = QStringLiteral("按钮%1").arg(cell.button);
        auto* button = window.control<QPushButton>(name);
        ASSERT_NE(button, nullptr) << cell.button;
        EXPECT_EQ(button->text(), U(cell.caption));
        EXPECT_EQ(button->geometry(),
                  QRect(6 + 78 * (cell.column - 1), 32 + 32 * (cell.row - 1), 72, 32));
        EXPECT_TRUE(tabs->pageControls(cell.page - 1).contains(button)) << cell.button;
        EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);
    }
    int soundButtons = 0;
    for (int page = 0; page < 3; ++page)
        soundButtons += int(tabs->pageControls(page).size());
    EXPECT_EQ(soundButtons, 90);
}

TEST_F(MainWindowTest, ControlsAtStart) {
    auto* combo = get<ComboBox>("组合框1");
    EXPECT_EQ(combo->geometry(), QRect(200, 368, 192, 20));
    EXPECT_EQ(combo->count(), 0);
    EXPECT_EQ(combo->selection(), -1);
    EXPECT_TRUE(combo->isEditable());

    auto* slider = get<Slider>("滑块条1");
    EXPECT_EQ(slider->geometry(), QRect(84, 86, 220, 26));
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 50);
    EXPECT_EQ(slider->position(), 1);
    EXPECT_EQ(slider->singleStep(), 1);
    EXPECT_EQ(slider->pageStep(), 5);
    EXPECT_EQ(slider->tickPosition(), QSlider::TicksAbove);
    EXPECT_EQ(slider->cursor().shape(), Qt::PointingHandCursor);

    EXPECT_EQ(get<Timer>("时钟1")->period(), 0);
    EXPECT_TRUE(get<QPushButton>("按钮91")->isHidden());
    EXPECT_TRUE(get<Label>("透明标签4")->isHidden());
    EXPECT_EQ(get<Label>("透明标签4")->caption(), U("tencent://Message/?Uin=800012345"));
    EXPECT_EQ(get<PictureBox>("图片框8")->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(get<PictureBox>("图片框3")->backgroundColor(), QColor(128, 128, 128));
    for (const char* banner : {"图片框4", "图片框5", "图片框6"})
        EXPECT_TRUE(get<PictureBox>(banner)->picture().isEmpty()) << banner;
}

TEST_F(MainWindowTest, PicturesOfTheWindowDecode) {
    for (const char* name : {"图片框1", "图片框2", "图片框8", "图片框7", "图片框9", "图片框10",
                             "图片框11", "图片框12"}) {
        auto* box = get<PictureBox>(name);
        box->prepare();
        EXPECT_TRUE(box->hasDecodedPicture()) << name;
    }
}

TEST_F(MainWindowTest, SkinButtonsWithTheirColourPairs) {
    struct Row {
        const char* name;
        QRect rect;
        const char* caption;
        QColor normalText, normalBack, hoverText, hoverBack, focusText, focusBack;
    };
    const QColor red(255, 0, 0), green(0, 224, 128);
    const Row rows[] = {
        {"超级按钮1", {312, 85, 72, 28}, "停止播放", green, red, red, green, red, green},
        {"超级按钮3", {326, 446, 70, 24}, "进入官网", green, red, red, green, red, green},
        {"超级按钮2",
         {340, 171, 50, 50},
         "进入\r\n官网",
         QColor(0, 255, 0),
         red,
         red,
         green,
         Qt::white,
         red},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* button = get<SkinButton>(row.name);
        EXPECT_EQ(button->geometry(), row.rect);
        EXPECT_EQ(button->caption(), U(row.caption));
        EXPECT_TRUE(button->font().bold());
        using L = SkinButton::Look;
        EXPECT_EQ(button->pair(L::Normal).text, row.normalText);
        EXPECT_EQ(button->pair(L::Normal).background, row.normalBack);
        EXPECT_EQ(button->pair(L::Hover).text, row.hoverText);
        EXPECT_EQ(button->pair(L::Hover).background, row.hoverBack);
        EXPECT_EQ(button->pair(L::Focus).text, row.focusText);
        EXPECT_EQ(button->pair(L::Focus).background, row.focusBack);
    }
    EXPECT_EQ(get<SkinButton>("超级按钮2")->font().family(), U("楷体"));
    EXPECT_EQ(get<SkinButton>("超级按钮2")->font().pixelSize(), 19);
}

TEST_F(MainWindowTest, StackingOfOverlappingControls) {
    window.show();
    struct Row {
        QPoint at;
        const char* topmost;
    };
    const Row rows[] = {
        {{330, 420}, "透明标签5"}, // over the chat badge
        {{150, 95}, "滑块条1"},    // over its grey backing
        {{77, 130}, "标签3"},      // over the header strip
        {{205, 375}, "组合框1"},   // over the right end of its caption
        {{40, 180}, "按钮1"},      // page 1 is the current page
    };
    for (const Row& row : rows) {
        QWidget* hit = window.childAt(row.at);
        while (hit && hit->parentWidget() != &window && hit->objectName().isEmpty())
            hit = hit->parentWidget();
        ASSERT_NE(hit, nullptr) << row.topmost;
        EXPECT_EQ(hit->objectName(), U(row.topmost));
    }
    // On page 5 the pictures lie in their order, 图片框12 on top, the web-site button at the
    // bottom.
    auto* tabs = get<TabControl>("选择夹1");
    const QObjectList& order = tabs->children();
    const auto depth = [&](const char* name) { return order.indexOf(get<QWidget>(name)); };
    EXPECT_GT(depth("图片框12"), depth("图片框11"));
    EXPECT_GT(depth("图片框11"), depth("图片框10"));
    EXPECT_GT(depth("图片框10"), depth("图片框9"));
    EXPECT_GT(depth("图片框9"), depth("图片框7"));
    EXPECT_GT(depth("图片框7"), depth("超级按钮2"));
}

TEST_F(MainWindowTest, OnlyTheCurrentPageTakesClicks) {
    window.show();
    auto* tabs = get<TabControl>("选择夹1");
    auto* page2Button = get<QPushButton>("按钮31");
    EXPECT_FALSE(page2Button->isVisible());
    EXPECT_EQ(window.childAt(tabs->mapTo(&window, page2Button->geometry().center())),
              get<QPushButton>("按钮1"));
    tabs->headerBar()->setCurrentIndex(1);
    EXPECT_TRUE(page2Button->isVisible());
    EXPECT_FALSE(get<QPushButton>("按钮1")->isVisible());
}

TEST_F(MainWindowTest, CreationSequenceSwitchesOnTheSilverTheme) {
    OnMainWindowCreated(window, programDirectory.path());
    auto* theme = qobject_cast<Theme*>(QApplication::style());
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->scheme(), Theme::Scheme::Silver);
    EXPECT_FALSE(window.isVisible());
}

namespace {

// The columns of a picture where dark ink lies, inside a margin of `edge` pixels.
std::pair<int, int> InkColumns(const QImage& shot, int edge) {
    int first = shot.width(), last = -1;
    for (int y = edge; y < shot.height() - edge; ++y)
        for (int x = edge; x < shot.width() - edge; ++x)
            if (qGray(shot.pixel(x, y)) < 128) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

bool HasInk(const QImage& shot, int fromRow, int toRow) {
    for (int y = fromRow; y <= toRow; ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (qGray(shot.pixel(x, y)) < 128)
                return true;
    return false;
}

} // namespace

TEST_F(MainWindowTest, SoundButtonsAndTheMakersTextDrawInTheDefaultFace) {
    Theme::Apply(Theme::Scheme::Silver);
    const QFontInfo defaultFace(QApplication::font());
    const QFontInfo headerFace(get<TabControl>("选择夹1")->headerBar()->font());
    ASSERT_NE(defaultFace.family(), headerFace.family()); // the check below can tell them apart
    auto* tabs = get<TabControl>("选择夹1");
    for (int page = 0; page < 3; ++page) {
        for (QWidget* control : tabs->pageControls(page)) {
            auto* button = qobject_cast<QPushButton*>(control);
            ASSERT_NE(button, nullptr);
            SCOPED_TRACE(button->text().toStdString());
            const QFontInfo drawn(button->font());
            EXPECT_EQ(drawn.family(), defaultFace.family());
            EXPECT_EQ(drawn.pixelSize(), 12);
            // The caption's ink stays inside the frame with at least 4 pixels to spare each side.
            const auto [first, last] = InkColumns(button->grab().toImage(), 2);
            ASSERT_LE(first, last);
            EXPECT_GE(first, 4);
            EXPECT_LE(last, button->width() - 5);
        }
    }
    const QFontInfo makersText(get<Label>("标签2")->font());
    EXPECT_EQ(makersText.family(), defaultFace.family());
    EXPECT_EQ(makersText.pixelSize(), 14);
}

TEST_F(MainWindowTest, TheMakersTextEndsInsideItsLabel) {
    // The same text, face, pitch and width in a label tall enough for any layout: its ink must
    // end inside the table's 95 pixels, with the last line whole.
    auto* makers = get<Label>("标签2");
    Label tall(Label::Kind::Transparent);
    tall.setFont(makers->font());
    tall.setWordWrapped(true);
    tall.setLinePitch(makers->linePitch());
    tall.setCaption(makers->caption());
    tall.resize(makers->width(), 3 * makers->height());
    const QImage shot = tall.grab().toImage();
    int lowest = -1;
    for (int y = 0; y < shot.height(); ++y)
        if (HasInk(shot, y, y))
            lowest = y;
    EXPECT_GT(lowest, makers->height() * 3 / 4); // six lines fill most of it
    EXPECT_LT(lowest, makers->height() - 1);
}

TEST_F(MainWindowTest, TheContactFrameShowsOneWholeLineAtATime) {
    OnMainWindowCreated(window, programDirectory.path());
    auto* frame = get<QWidget>("外形框1");
    auto* contact = get<Label>("透明标签3");
    struct State {
        int top;
        const char* shows;
        int inkFrom, inkTo; // rows of the frame that must hold ink; the rest must be bare
    };
    const State states[] = {{1, "line one at rest", 4, 19}, {-19, "line two raised", 4, 19}};
    for (const State& state : states) {
        SCOPED_TRACE(state.shows);
        contact->move(contact->x(), state.top);
        const QImage shot = frame->grab().toImage();
        EXPECT_TRUE(HasInk(shot, state.inkFrom, state.inkTo));
        EXPECT_FALSE(HasInk(shot, 0, 2)) << "ink on the top border";
        EXPECT_FALSE(HasInk(shot, frame->height() - 3, frame->height() - 1))
            << "ink on the bottom border";
    }
}

TEST_F(MainWindowTest, TheSliderShowsOnlyAOnePixelGreyFrameOfItsBacking) {
    Theme::Apply(Theme::Scheme::Silver);
    get<Slider>("滑块条1")->setPosition(50);
    window.show();
    const QRect backing = get<QWidget>("图片框3")->geometry();
    const QImage shot = window.grab(backing).toImage();
    const QColor grey(128, 128, 128);
    int greyInside = 0, blueInside = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            const bool ring = x == 0 || y == 0 || x == shot.width() - 1 || y == shot.height() - 1;
            if (ring)
                EXPECT_EQ(c, grey) << x << "," << y;
            else if (c == grey)
                ++greyInside;
            if (!ring && c.blue() > c.red() + 40)
                ++blueInside; // a selection filled up to the thumb
        }
    EXPECT_LT(greyInside, shot.width()); // at most the odd tick mark
    EXPECT_EQ(blueInside, 0);
}

TEST_F(MainWindowTest, TheDeviceListDropsToOneHundredSixtyWithItsField) {
    auto* combo = get<ComboBox>("组合框1");
    for (int i = 0; i < 30; ++i)
        combo->insertItemAt(i, QStringLiteral("device %1").arg(i + 1), i + 1);
    window.show();
    combo->showPopup();
    QWidget* dropped = combo->view()->window();
    ASSERT_TRUE(dropped->isVisible());
    EXPECT_EQ(combo->height() + dropped->height(), 160);
    // It drops under the field (the style lets it overlap the field's bottom row).
    EXPECT_NEAR(dropped->geometry().top(), combo->mapToGlobal(QPoint(0, combo->height())).y(), 1);
    combo->hidePopup();
}
