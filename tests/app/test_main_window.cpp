#include "app/main_window.h"
#include "app/program_entry.h"
#include "app/window_layout.h"
#include "assets/clip_catalogue.h"
#include "platform/gbk_text.h"
#include "tests/support/fake_audio_library.h"
#include "tests/support/temp_dir.h"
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
#include <QEnterEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <gtest/gtest.h>
#include <string_view>

// Rectangles in failure messages as "left, top, width × height".
void PrintTo(const QRect& r, std::ostream* out) {
    *out << r.x() << ", " << r.y() << ", " << r.width() << " × " << r.height();
}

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
    EXPECT_EQ(window.size(), QSize(kClientWidth, kClientHeight));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_EQ(window.windowIcon().availableSizes().value(0), QSize(48, 48));
    EXPECT_FALSE(window.isVisible()); // shown only after the creation sequence
}

// Within the screen's free area (without panels and docks): centred on each axis where the outer
// frame fits, else from the area's top or left edge, so the caption is never out of reach. The
// test runs a second time on a screen scaled by 2, where the frame is taller than the screen.
TEST_F(MainWindowTest, IsCentredWithinTheScreensFreeAreaNeverAboveOrLeftOfIt) {
    window.centreOnScreen();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize outer(402, 500); // the outer frame of the window's description
    const QRect frame(window.pos(), outer);
    SCOPED_TRACE(QStringLiteral("frame %1,%2 in %3,%4 %5x%6")
                     .arg(frame.x())
                     .arg(frame.y())
                     .arg(area.x())
                     .arg(area.y())
                     .arg(area.width())
                     .arg(area.height())
                     .toStdString());
    const struct {
        int start, end, areaStart, areaEnd;
    } axes[] = {{frame.left(), frame.right(), area.left(), area.right()},
                {frame.top(), frame.bottom(), area.top(), area.bottom()}};
    for (const auto& axis : axes) {
        EXPECT_GE(axis.start, axis.areaStart);
        const int before = axis.start - axis.areaStart, after = axis.areaEnd - axis.end;
        if (after >= 0)
            EXPECT_LE(std::abs(before - after), 1) << "not centred";
        else
            EXPECT_EQ(before, 0) << "larger than the area, yet not at its edge";
    }
}

TEST_F(MainWindowTest, EveryControlFitsTheClientArea) {
    const QRect client = window.rect();
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->objectName() == U("标签4"))
            continue; // the red rule starts 2 pixels left of the window
        EXPECT_TRUE(client.contains(child->geometry())) << child->objectName().toStdString();
    }
}

namespace {

// How near a rendering comes to a colour: the smallest largest-channel difference of its pixels.
int Nearest(const QImage& shot, QColor colour) {
    int best = 255;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            best = std::min(best, std::max({std::abs(c.red() - colour.red()),
                                            std::abs(c.green() - colour.green()),
                                            std::abs(c.blue() - colour.blue())}));
        }
    return best;
}

// The share of a rendering's pixels that are exactly one colour.
double Share(const QImage& shot, QColor colour) {
    int same = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            same += shot.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
    return double(same) / (shot.width() * shot.height());
}

// The face a font of the tables is drawn in: the named one, or the program's default face.
QString DrawnFace(const FontLook& look) {
    QFont wanted = QApplication::font();
    if (*look.face)
        wanted.setFamilies({U(look.face)});
    return QFontInfo(wanted).family();
}

QString ShownText(QWidget* widget) {
    if (auto* label = qobject_cast<Label*>(widget))
        return label->caption();
    if (auto* button = qobject_cast<SkinButton*>(widget))
        return button->caption();
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return button->text();
    return {};
}

} // namespace

namespace {

constexpr QRgb kPink = qRgb(255, 80, 128);
constexpr QRgb kGrey = qRgb(128, 128, 128);
constexpr QRgb kGreen = qRgb(0, 224, 128);

// The window as its description gives it, written out here rather than read from the tables the
// window is built from, so that a slip in those tables (a pixel, a colour, a face) shows: every
// control with its place in its parent, its text, its font and its colours at start.
struct Expected {
    const char* name;
    QRect rect;
    int page = 0; // 1 … 5 on a page of 选择夹1; 0 outside the tab control
    bool inShapeBox = false;
    const char* caption = "";
    FontLook font = {}; // pixels 0: the default GUI font
    QRgb text = kNoColor;
    QRgb background = kNoColor;
    unsigned flags = 0;
};

constexpr char kMakersText[] =
    "    【鸣岚音频工作室】创于2013年8月，创始人：【鸣岚】\r\n"
    "    自2011年开始接触声卡调试业务以来，一直致力于人声的创作及声卡效果的调试力求让更多的"
    "音乐爱好者们享受更好的效果服务，所以不管您是几千元的高级声卡还是几百元的普通声卡，"
    "我们都会为您调试最适合您的最优质的效果，相信专业、相信品牌的力量！所有外置声卡、内置"
    "声卡都可以调试！";

// clang-format off
const Expected kExpected[] = {
    {.name = "标签9",     .rect = {120, 416, 208, 24}, .caption = "按键盘上的F6键隐藏\\显示本软件", .font = {.pixels = 12, .bold = true}, .text = kPink},
    {.name = "组合框1",   .rect = {200, 368, 192, 20}},
    {.name = "标签8",     .rect = {122, 366, 88, 24},  .caption = "选择通道：", .font = {.pixels = 14, .bold = true}, .text = qRgb(88, 48, 224)},
    {.name = "按钮91",    .rect = {288, 416, 40, 24},  .flags = kHidden},
    {.name = "透明标签5", .rect = {320, 410, 80, 32},  .flags = kHandCursor},
    {.name = "超级按钮3", .rect = {326, 446, 70, 24},  .caption = "进入官网", .font = {.pixels = 12, .bold = true}},
    {.name = "标签4",     .rect = {-2, 118, 398, 2},   .background = qRgb(255, 0, 0)},
    {.name = "超级按钮1", .rect = {312, 85, 72, 28},   .caption = "停止播放", .font = {.pixels = 12, .bold = true}},
    {.name = "透明标签4", .rect = {256, 416, 24, 24},  .caption = "tencent://Message/?Uin=800012345", .flags = kHidden},
    {.name = "图片框8",   .rect = {328, 418, 61, 16},  .flags = kHandCursor},
    {.name = "外形框1",   .rect = {114, 446, 212, 24}, .text = qRgb(255, 255, 255), .background = kGreen},
    {.name = "透明标签3", .rect = {1, 1, 212, 48},     .inShapeBox = true, .font = {.face = "微软雅黑", .pixels = 14}, .text = qRgb(0, 0, 0), .flags = kWordWrap},
    {.name = "标签7",     .rect = {314, 124, 4, 23},   .background = kGrey},
    {.name = "标签6",     .rect = {232, 124, 4, 23},   .background = kGrey},
    {.name = "标签5",     .rect = {157, 124, 4, 23},   .background = kGrey},
    {.name = "标签3",     .rect = {75, 124, 4, 23},    .background = kGrey},
    {.name = "滑块条1",   .rect = {84, 86, 220, 26},   .flags = kHandCursor},
    {.name = "图片框3",   .rect = {83, 85, 222, 28},   .background = kGrey},
    {.name = "图片框2",   .rect = {2, 359, 110, 110}},
    {.name = "标签1",     .rect = {120, 390, 272, 24}, .caption = "鸣岚工作室独家不卡麦选择声卡通道播放", .font = {.pixels = 14, .bold = true}, .text = kPink},
    {.name = "图片框1",   .rect = {0, 0, 400, 80}},
    {.name = "透明标签1", .rect = {8, 86, 72, 24},     .caption = "音量调节：", .font = {.face = "楷体", .pixels = 16}, .text = qRgb(0, 0, 255)},
    {.name = "选择夹1",   .rect = {0, 125, 400, 230},  .font = {.face = "宋体", .pixels = 14}},
    {.name = "标签2",     .rect = {0, 27, 384, 95},    .page = 4, .caption = kMakersText, .font = {.pixels = 14}, .text = qRgb(0, 136, 255), .flags = kWordWrap},
    {.name = "图片框4",   .rect = {1, 123, 130, 100},  .page = 4, .background = kGreen},
    {.name = "图片框5",   .rect = {133, 123, 130, 100}, .page = 4, .background = kGreen},
    {.name = "图片框6",   .rect = {265, 123, 130, 100}, .page = 4, .background = kGreen},
    {.name = "图片框7",   .rect = {2, 32, 100, 100},   .page = 5, .background = kGreen},
    {.name = "图片框10",  .rect = {106, 32, 100, 100}, .page = 5, .background = kGreen},
    {.name = "图片框11",  .rect = {210, 32, 180, 100}, .page = 5, .background = kGreen},
    {.name = "图片框9",   .rect = {2, 136, 100, 90},   .page = 5, .background = kGreen},
    {.name = "图片框12",  .rect = {106, 136, 230, 90}, .page = 5, .background = kGreen},
    {.name = "超级按钮2", .rect = {340, 171, 50, 50},  .page = 5, .caption = "进入\r\n官网", .font = {.face = "楷体", .pixels = 19, .bold = true}},
};
// clang-format on

} // namespace

// Every control as the window shows it at start: where it lies and in what, the face and size its
// text is drawn in, the colours a rendering of it holds and its text.
TEST_F(MainWindowTest, EveryControlShowsItsPlaceFaceColoursAndText) {
    Theme::Apply(Theme::Scheme::Silver);
    auto* tabs = get<TabControl>("选择夹1");
    for (const Expected& expected : kExpected) {
        SCOPED_TRACE(expected.name);
        auto* widget = get<QWidget>(expected.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), expected.rect);
        if (expected.page > 0)
            EXPECT_TRUE(tabs->pageControls(expected.page - 1).contains(widget));
        else if (expected.inShapeBox)
            EXPECT_EQ(widget->parentWidget()->objectName(), U("外形框1"));
        else
            EXPECT_EQ(widget->parentWidget(), &window);
        // A control on a page is shown only while its page is the current one.
        const bool offPage = expected.page > 0 && expected.page - 1 != tabs->currentPage();
        EXPECT_EQ(widget->isHidden(), bool(expected.flags & kHidden) || offPage);
        EXPECT_EQ(widget->cursor().shape() == Qt::PointingHandCursor,
                  bool(expected.flags & kHandCursor));
        EXPECT_EQ(ShownText(widget), U(expected.caption));
        if (auto* label = qobject_cast<Label*>(widget)) {
            EXPECT_EQ(label->wordWrap(), bool(expected.flags & kWordWrap));
        }

        // The tab control's font is its headers'.
        QWidget* drawing = widget == tabs ? tabs->headerBar() : widget;
        const QFontInfo drawn = drawing->fontInfo();
        EXPECT_EQ(drawn.family(), DrawnFace(expected.font));
        if (expected.font.pixels > 0) {
            EXPECT_EQ(drawn.pixelSize(), expected.font.pixels);
            EXPECT_EQ(drawn.bold(), expected.font.bold);
        }

        // A control without a picture over it shows its background; its text or outline is
        // drawn in the text colour.
        auto* box = qobject_cast<PictureBox*>(widget);
        const bool pictured = box && !box->picture().isEmpty();
        const QImage shot = widget->grab().toImage();
        if (expected.background != kNoColor && !pictured) {
            EXPECT_GT(Share(shot, QColor::fromRgb(expected.background)), 0.5);
        }
        const bool drawsText =
            expected.name == std::string_view("外形框1") || !ShownText(widget).isEmpty();
        if (expected.text != kNoColor && drawsText) {
            EXPECT_LE(Nearest(shot, QColor::fromRgb(expected.text)), 16);
        }
    }
}

// Every control the window is built with is one of those held above (the timer aside, which
// draws nothing), so none goes unchecked.
TEST_F(MainWindowTest, EveryControlOfTheWindowIsChecked) {
    for (const auto& table : {WindowControls(), PageControls()})
        for (const ControlSpec& spec : table) {
            const bool held =
                std::any_of(std::begin(kExpected), std::end(kExpected), [&](const Expected& e) {
                    return std::string_view(e.name) == spec.name;
                });
            EXPECT_TRUE(held || spec.kind == ControlKind::Timer) << spec.name;
        }
}

// The skin buttons draw each look in its own pair of colours: at rest, under the mouse and with
// the keyboard focus.
TEST_F(MainWindowTest, SkinButtonsDrawTheirColourPairs) {
    for (const SkinColors& colours : SkinButtonColors()) {
        SCOPED_TRACE(colours.name);
        auto* button = get<SkinButton>(colours.name);
        const QImage normal = button->grab().toImage();
        EXPECT_GT(Share(normal, QColor::fromRgb(colours.normalBackground)), 0.5);
        EXPECT_LE(Nearest(normal, QColor::fromRgb(colours.normalText)), 16);

        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(button, &enter);
        ASSERT_EQ(button->look(), SkinButton::Look::Hover);
        const QImage hover = button->grab().toImage();
        EXPECT_GT(Share(hover, QColor::fromRgb(colours.hoverBackground)), 0.5);
        EXPECT_LE(Nearest(hover, QColor::fromRgb(colours.hoverText)), 16);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        ASSERT_EQ(button->look(), SkinButton::Look::Normal);

        const SkinButton::ColorPair focus = button->pair(SkinButton::Look::Focus);
        EXPECT_EQ(focus.text, QColor::fromRgb(colours.focusText));
        EXPECT_EQ(focus.background, QColor::fromRgb(colours.focusBackground));
    }
}

TEST_F(MainWindowTest, TheTablesDrawInTheirOwnFaces) {
    // The faces the tables name are installed (or stood in for), so a control that names one
    // is not drawn in the default face.
    const QString defaultFace = QFontInfo(QApplication::font()).family();
    for (const char* name : {"透明标签1", "透明标签3", "超级按钮2"})
        EXPECT_NE(get<QWidget>(name)->fontInfo().family(), defaultFace) << name;
    EXPECT_NE(get<TabControl>("选择夹1")->headerBar()->fontInfo().family(), defaultFace);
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
    auto* tabs = get<TabControl>("选择夹1");
    const QRect pageArea(0, kPageHeaderHeight, tabs->width(), tabs->height() - kPageHeaderHeight);
    for (const ClipEntry& entry : ClipCatalogue()) {
        const QString name = QStringLiteral("按钮%1").arg(entry.button);
        SCOPED_TRACE(name.toStdString());
        auto* button = window.control<QPushButton>(name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), U(entry.caption));
        // Five columns and six rows of 72 × 32 on each page.
        constexpr int left[] = {6, 84, 162, 240, 318};
        constexpr int top[] = {32, 64, 96, 128, 160, 192};
        ASSERT_TRUE(entry.column >= 1 && entry.column <= 5 && entry.row >= 1 && entry.row <= 6);
        EXPECT_EQ(button->geometry(), QRect(left[entry.column - 1], top[entry.row - 1], 72, 32));
        EXPECT_TRUE(pageArea.contains(button->geometry()));
        EXPECT_TRUE(tabs->pageControls(entry.page - 1).contains(button));
        EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);
    }
    // Thirty to a page, none over another.
    for (int page = 0; page < 3; ++page) {
        const auto& buttons = tabs->pageControls(page);
        EXPECT_EQ(buttons.size(), 30) << page;
        for (QWidget* a : buttons)
            for (QWidget* b : buttons)
                if (a != b) {
                    EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                        << a->objectName().toStdString() << " " << b->objectName().toStdString();
                }
    }
}

TEST_F(MainWindowTest, ControlsAtStart) {
    auto* combo = get<ComboBox>("组合框1");
    EXPECT_EQ(combo->count(), 0);
    EXPECT_EQ(combo->selection(), -1);
    EXPECT_TRUE(combo->isEditable());

    auto* slider = get<Slider>("滑块条1");
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 50);
    EXPECT_EQ(slider->position(), 1);
    EXPECT_EQ(slider->singleStep(), 1);
    EXPECT_EQ(slider->pageStep(), 5);
    EXPECT_EQ(slider->tickPosition(), QSlider::TicksAbove);

    EXPECT_EQ(get<Timer>("时钟1")->period(), 0);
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
    OnMainWindowCreated(window, {programDirectory.path(), programDirectory / "配置.ini"},
                        FakeAudioLibrary::image());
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
    OnMainWindowCreated(window, {programDirectory.path(), programDirectory / "配置.ini"},
                        FakeAudioLibrary::image());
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
