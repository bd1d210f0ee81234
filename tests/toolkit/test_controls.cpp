/*
 * Exercises the toolkit's controls and its theme as live Qt objects. Several tests check that a
 * change made from code is silent while one made by the user raises an event, so they count
 * signals with QSignalSpy beside the state they read. Looks are checked by grabbing a widget, or
 * painting into an image, and reading pixels. Tests that ask which control has the focus first
 * show a window and make it the active one, because Qt gives the keyboard focus only inside an
 * active window.
 */
#include "toolkit/combo_box.h"
#include "toolkit/label.h"
#include "toolkit/shape_box.h"
#include "toolkit/skin_button.h"
#include "toolkit/slider.h"
#include "toolkit/tab_control.h"
#include "toolkit/theme.h"
#include "toolkit/timer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTest>
#include <QThread>
#include <QWheelEvent>
#include <gtest/gtest.h>

// The rows run in order on one timer, so each starts from the state the last one left. Setting
// 2500 twice covers repeating a period, and 100 covers changing it while the timer runs. A
// negative period is not kept: -5 reads back as 0.
TEST(Timer, PeriodRules) {
    struct Step {
        int set;
        int period;
        bool running;
    };
    // Each row: the period set, then the period read and whether the timer runs.
    const Step steps[] = {
        {0, 0, false},    {-5, 0, false}, {2500, 2500, true}, {2500, 2500, true},
        {100, 100, true}, {-1, 0, false}, {0, 0, false},
    };
    Timer timer;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.set);
        timer.setPeriod(step.set);
        EXPECT_EQ(timer.period(), step.period);
        EXPECT_EQ(timer.isRunning(), step.running);
    }
}

TEST(Timer, SamePeriodDoesNotRestartTheCount) {
    // Read from the timer's own count, never from how long the test slept: a busy machine may
    // sleep for any time.
    Timer timer;
    // A minute is long enough that no tick should fall within the test; a tick would send the
    // remaining time back up and spoil the comparisons.
    constexpr int period = 60'000;
    timer.setPeriod(period);
    ASSERT_TRUE(timer.isRunning());
    int before = timer.remainingTime();
    // The loop ends with at most 59,995 ms left, so a count wrongly restarted at 60,000 would
    // stand out above before.
    while (before > period - 5) { // let a few milliseconds of the count go by
        QThread::msleep(1);
        before = timer.remainingTime();
    }
    timer.setPeriod(period); // must not push the next tick back
    EXPECT_LE(timer.remainingTime(), before);
    timer.setPeriod(period + 1); // another period starts the count again
    EXPECT_GT(timer.remainingTime(), before);
    timer.setPeriod(0);
    EXPECT_FALSE(timer.isRunning());
    // -1 means not running; 0 would mean that a tick is due.
    EXPECT_EQ(timer.remainingTime(), -1);
}

TEST(Timer, TicksUntilStopped) {
    Timer timer;
    QSignalSpy ticks(&timer, &Timer::elapsed);
    timer.setPeriod(5);
    // wait returns at the first tick; the ten seconds are only a limit for a slow machine.
    EXPECT_TRUE(ticks.wait(10'000));
    timer.setPeriod(0);
    const auto seen = ticks.count();
    // Delivers whatever was queued before the stop, so a late tick would be counted here.
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks.count(), seen); // a stopped timer raises nothing more
}

// An index from 0 to the count inserts, -1 appends, and anything else is refused without changing
// the list. Traced by value: 1 goes in, 9 is refused at index 2 with one item present, 2 goes in
// at the end, 3 is appended, 4 is refused, and 7 at index 0 pushes the rest down, which gives 7,
// 1, 2, 3.
TEST(ComboBox, InsertRules) {
    ComboBox combo;
    EXPECT_TRUE(combo.insertItemAt(0, QStringLiteral("Default"), 1));
    EXPECT_FALSE(combo.insertItemAt(2, QStringLiteral("beyond"), 9)); // beyond the count
    EXPECT_TRUE(combo.insertItemAt(1, QStringLiteral("Speakers A"), 2));
    EXPECT_TRUE(combo.insertItemAt(-1, QStringLiteral("Speakers B"), 3));
    EXPECT_FALSE(combo.insertItemAt(-2, QStringLiteral("bad"), 4));
    EXPECT_TRUE(combo.insertItemAt(0, QStringLiteral("first"), 7));
    ASSERT_EQ(combo.count(), 4);
    const std::int32_t values[] = {7, 1, 2, 3};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(combo.itemValue(i), values[i]);
    // Reading past the end gives -1, which a caller cannot tell from an item whose own value is
    // -1.
    EXPECT_EQ(combo.itemValue(4), -1);
    // Inserting selects nothing and leaves the edit field empty.
    EXPECT_EQ(combo.selection(), -1);
    EXPECT_TRUE(combo.currentText().isEmpty());
}

// An item that is not available shows greyed with its text unchanged, in the list and in the
// edit field while selected, and can still be picked.
TEST(ComboBox, AnItemNotAvailableIsGreyedWithItsTextUnchanged) {
    ComboBox combo;
    for (int i = 0; i < 3; ++i)
        combo.insertItemAt(i, QStringLiteral("Speakers %1").arg(i), i + 1);
    combo.setItemAvailable(1, false);
    // The expected grey comes from the box's own palette, so the test does not depend on a fixed
    // colour.
    const QColor grey = combo.palette().color(QPalette::Disabled, QPalette::Text);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(combo.itemAvailable(i), i != 1) << i;
    EXPECT_EQ(combo.itemData(1, Qt::ForegroundRole).value<QBrush>().color(), grey);
    EXPECT_EQ(combo.itemText(1), QStringLiteral("Speakers 1"));
    // The grey is set through the item's foreground colour; the enabled flag must stay, because Qt
    // does not let the user pick an item without it.
    EXPECT_TRUE(combo.model()->flags(combo.model()->index(1, 0)) & Qt::ItemIsEnabled);
    // The edit field has its own palette, which must follow the list in two cases: when the
    // selection moves to or from a greyed item, and when the selected item itself becomes
    // unavailable.
    combo.setSelection(1);
    EXPECT_EQ(combo.lineEdit()->palette().color(QPalette::Text), grey);
    EXPECT_EQ(combo.currentText(), QStringLiteral("Speakers 1"));
    combo.setSelection(2);
    EXPECT_NE(combo.lineEdit()->palette().color(QPalette::Text), grey);
    combo.setItemAvailable(2, false);
    EXPECT_EQ(combo.lineEdit()->palette().color(QPalette::Text), grey) << "the selected item";
}

TEST(ComboBox, SelectionFromCodeIsHeldInRangeAndRaisesNoEvent) {
    ComboBox combo;
    QSignalSpy picked(&combo, &ComboBox::itemSelected);
    for (int i = 0; i < 3; ++i)
        combo.insertItemAt(i, QStringLiteral("device %1").arg(i + 1), i + 1);
    struct Case {
        int set, expected;
    };
    // Past the end is held to the last item, so 98 gives 2, while anything below zero clears the
    // selection, so -7 gives -1. Setting 1 between the two negative cases makes the second one
    // start from a real selection.
    for (const Case c :
         {Case{0, 0}, Case{2, 2}, Case{98, 2}, Case{-1, -1}, Case{1, 1}, Case{-7, -1}}) {
        combo.setSelection(c.set);
        EXPECT_EQ(combo.selection(), c.expected) << c.set;
        if (c.expected >= 0)
            EXPECT_EQ(combo.currentText(), QStringLiteral("device %1").arg(c.expected + 1));
        else
            EXPECT_TRUE(combo.currentText().isEmpty());
    }
    EXPECT_EQ(picked.count(), 0);

    ComboBox empty;
    // An empty list has no last item to be held to, so the result is no selection.
    empty.setSelection(3);
    EXPECT_EQ(empty.selection(), -1);
}

namespace {

// A device list in a window with one other control to take the focus.
struct DeviceListFixture {
    // The members are built before this body runs, so picked is already listening. Tests that
    // expect a count of 0 or 1 rely on the inserts and setSelection here raising nothing.
    DeviceListFixture() {
        window.resize(300, 200);
        combo.setGeometry(10, 10, 192, 20);
        other.setGeometry(10, 100, 80, 24);
        for (const char* name : {"Default", "Speakers A", "Speakers B"})
            combo.insertItemAt(-1, QString::fromUtf8(name), combo.count() + 1);
        combo.setSelection(0);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    // Wheel notches over the box's arrow, downwards.
    void wheel(int notches) {
        // Eight pixels in from the right edge is meant to hit the arrow, not the edit field.
        const QPointF at(combo.width() - 8, combo.height() / 2);
        // Qt counts 120 units to a wheel notch, and a negative y turns it downwards.
        QWheelEvent event(at, combo.mapToGlobal(at), {}, {0, -120 * notches}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&combo, &event);
    }

    // The window must be declared before its children. Members are destroyed in reverse order, so
    // combo and other leave it before it goes; otherwise it would try to delete them itself as its
    // child widgets.
    QWidget window;
    ComboBox combo{&window};
    QPushButton other{QStringLiteral("other"), &window};
    QSignalSpy picked{&combo, &ComboBox::itemSelected};
};

} // namespace

TEST(ComboBox, TypingNeverAddsNorPicksAnItem) {
    struct Row {
        const char* typed;
        Qt::Key ending;
    };
    // A prefix that Qt would complete to a device's name, and a device's whole name, each ended
    // by leaving the field and by Return.
    const Row rows[] = {{"Spe", Qt::Key_Tab},
                        {"Spe", Qt::Key_Return},
                        {"Speakers B", Qt::Key_Tab},
                        {"Speakers B", Qt::Key_Return}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.typed) + (row.ending == Qt::Key_Tab ? " Tab" : " Return"));
        DeviceListFixture f;
        f.combo.setFocus();
        QLineEdit* field = f.combo.lineEdit();
        // Select all first, so that the typed text replaces "Default" and is not added to it.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QString::fromUtf8(row.typed));
        EXPECT_EQ(field->text(), QString::fromUtf8(row.typed)); // nothing completed
        // A stock editable QComboBox may add the typed text or select the matching item at this
        // point. The count, the selection and the spy below would each show it.
        QTest::keyClick(field, row.ending);
        if (row.ending == Qt::Key_Tab) {
            EXPECT_TRUE(f.other.hasFocus());
        }
        EXPECT_EQ(f.combo.count(), 3);
        EXPECT_EQ(f.combo.selection(), 0);
        EXPECT_EQ(f.picked.count(), 0);
    }
}

TEST(ComboBox, TheWheelPicksOnlyWhileTheBoxHasTheFocus) {
    DeviceListFixture f;
    // With the focus elsewhere, two notches must leave the first item selected.
    f.other.setFocus();
    f.wheel(1);
    f.wheel(1);
    EXPECT_EQ(f.combo.selection(), 0);
    EXPECT_EQ(f.picked.count(), 0);
    EXPECT_FALSE(f.combo.hasFocus()); // the wheel does not take the focus either

    f.combo.setFocus();
    ASSERT_TRUE(f.combo.hasFocus());
    // The same notch now moves the selection by one item and raises one event.
    f.wheel(1);
    EXPECT_EQ(f.combo.selection(), 1);
    EXPECT_EQ(f.picked.count(), 1);
}

TEST(ComboBox, TheArrowKeysAndTheDroppedListPick) {
    DeviceListFixture f;
    f.combo.setFocus();
    // The key is sent to the edit field, so this also checks that Down gets from there to the box.
    QTest::keyClick(f.combo.lineEdit(), Qt::Key_Down);
    EXPECT_EQ(f.combo.selection(), 1);
    EXPECT_EQ(f.picked.count(), 1);

    f.combo.showPopup();
    QAbstractItemView* list = f.combo.view();
    ASSERT_TRUE(list->isVisible());
    // An item view takes its mouse events on the viewport, and visualRect is in the viewport's
    // coordinates, so the click lands in the middle of the third item.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(2, 0)).center());
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(f.combo.selection(), 2);
    // The spy was not cleared, so this is the arrow key's event plus the click's.
    EXPECT_EQ(f.picked.count(), 2);
}

TEST(Slider, CodeClampsSilentlyAndUserChangesRaiseOneEventEach) {
    Slider slider;
    slider.setRange(1, 50);
    slider.setPageStep(5);
    slider.resize(220, 26);
    slider.show();
    QSignalSpy changed(&slider, &Slider::positionChanged);
    struct Case {
        int set, expected;
    };
    // 25 comes last to give the keys below a known start: Right adds 1 and makes 26, then Page Up
    // adds the page step of 5 and makes 31.
    for (const Case c : {Case{50, 50}, Case{0, 1}, Case{77, 50}, Case{-3, 1}, Case{25, 25}}) {
        slider.setPosition(c.set);
        EXPECT_EQ(slider.position(), c.expected);
    }
    EXPECT_EQ(changed.count(), 0);

    slider.setFocus();
    QTest::keyClick(&slider, Qt::Key_Right);
    EXPECT_EQ(slider.position(), 26);
    QTest::keyClick(&slider, Qt::Key_PageUp);
    EXPECT_EQ(slider.position(), 31);
    EXPECT_EQ(changed.count(), 2);
}

TEST(Label, TransparentDrawsOnlyItsTextAndTakesPresses) {
    QWidget parent;
    parent.resize(100, 40);
    QPalette p = parent.palette();
    p.setColor(QPalette::Window, QColor(10, 200, 30));
    parent.setPalette(p);
    parent.setAutoFillBackground(true);
    Label opaque(Label::Kind::Opaque, &parent);
    opaque.setGeometry(0, 0, 50, 40);
    opaque.setBackgroundColor(QColor(255, 0, 0));
    Label clear(Label::Kind::Transparent, &parent);
    clear.setGeometry(50, 0, 50, 40);
    parent.show();
    const QImage shot = parent.grab().toImage();
    // Neither label has a caption, so both points show bare background. x = 10 lies in the opaque
    // label and x = 70 in the transparent one, where the parent's green must come through.
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(70, 10), QColor(10, 200, 30));

    QSignalSpy pressed(&clear, &Label::leftPressed);
    QTest::mousePress(&clear, Qt::LeftButton, {}, {5, 5});
    // The right button must not count, so two presses give one event.
    QTest::mousePress(&clear, Qt::RightButton, {}, {5, 5});
    EXPECT_EQ(pressed.count(), 1);
}

TEST(Label, KeepsCaptionBytesAndDrawsLineBreaks) {
    Label label(Label::Kind::Opaque);
    const QString caption = QStringLiteral(" 第一行\r\n 第二行");
    label.setCaption(caption);
    EXPECT_EQ(label.caption(), caption);
    // The text that is drawn has its CR LF turned into LF, so only caption() gives back exactly
    // what was set.
    EXPECT_EQ(label.text(), QStringLiteral(" 第一行\n 第二行"));
    // Wrapping also decides the vertical alignment, so it is switched on and off again to see that
    // each setting replaces the other's.
    label.setWordWrapped(true);
    EXPECT_TRUE(label.alignment() & Qt::AlignTop);
    label.setWordWrapped(false);
    EXPECT_TRUE(label.alignment() & Qt::AlignVCenter);
}

TEST(ShapeBox, DrawsItsRectangleAndClipsItsChildren) {
    QWidget window;
    window.resize(100, 100);
    ShapeBox shape(&window);
    shape.setGeometry(10, 10, 40, 20);
    shape.setBackgroundColor(QColor(0, 224, 128));
    shape.setOutline(Qt::white, 1);
    Label child(Label::Kind::Opaque, &shape);
    child.setBackgroundColor(Qt::blue);
    child.setGeometry(1, 10, 40, 40); // reaches beyond the shape's bottom and right edges
    window.show();
    // In window coordinates the shape covers rows 10 to 29 and the child would cover rows 20 to
    // 59. Row 25 is therefore in both, and row 35 is in the child alone, where clipping must hide
    // it.
    const QImage shot = window.grab().toImage();
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(Qt::white));   // outline
    EXPECT_EQ(shot.pixelColor(20, 15), QColor(0, 224, 128)); // background
    EXPECT_EQ(shot.pixelColor(20, 25), QColor(Qt::blue));    // child inside
    EXPECT_NE(shot.pixelColor(20, 35), QColor(Qt::blue));    // child clipped below the shape
}

TEST(SkinButton, ColourPairPrecedence) {
    QWidget window;
    SkinButton button(&window);
    button.setGeometry(0, 0, 70, 24);
    QWidget other(&window);
    other.setFocusPolicy(Qt::StrongFocus);
    other.setGeometry(0, 30, 10, 10);
    // The second colour of a pair fills the face: the centre pixel of this button without a
    // caption is red for normal and blue for focus.
    const SkinButton::ColorPair normal{Qt::green, Qt::red}, hover{Qt::red, Qt::green},
        focus{Qt::white, Qt::blue};
    button.setColors(normal, hover, focus);
    window.show();
    QApplication::setActiveWindow(&window);
    // The focus is parked on the other widget, as the button must not have it for the Normal look
    // to show.
    other.setFocus();

    EXPECT_EQ(button.look(), SkinButton::Look::Normal);
    EXPECT_EQ(button.grab().toImage().pixelColor(35, 12), QColor(Qt::red));
    button.setFocus();
    EXPECT_EQ(button.look(), SkinButton::Look::Focus);
    EXPECT_EQ(button.grab().toImage().pixelColor(35, 12), QColor(Qt::blue));
    // Enter and Leave are sent by hand, so the test does not have to move a real pointer.
    QEnterEvent enter({5, 5}, {5, 5}, {5, 5});
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.look(), SkinButton::Look::Hover); // hover wins over focus
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    // The button still has the focus here, so this also shows that pressed wins over focus.
    button.setDown(true);
    EXPECT_EQ(button.look(), SkinButton::Look::Hover); // pressed counts as hover
    button.setDown(false);
    other.setFocus();
    EXPECT_EQ(button.look(), SkinButton::Look::Normal);
}

TEST(SkinButton, PressedCaptionMovesOnePixelRightAndDown) {
    SkinButton button;
    button.setGeometry(0, 0, 50, 50);
    QFont font;
    font.setPixelSize(14);
    button.setFont(font);
    button.setCaption(QStringLiteral("进入\r\n官网"));
    const SkinButton::ColorPair pair{Qt::black, Qt::white};
    // One pair serves all three looks, so pressing the button changes no colour and only the
    // caption's place can differ.
    button.setColors(pair, pair, pair);
    // Gives the smallest rectangle round the dark pixels, those with a grey value below 100. It
    // scans 4 to 45 in both directions and skips the rim, so that nothing drawn at the button's
    // edge counts as ink. The rectangle starts null, and uniting it with the first pixel gives
    // just that pixel.
    auto inkBox = [&] {
        const QImage shot = button.grab().toImage();
        QRect ink;
        for (int y = 4; y < 46; ++y)
            for (int x = 4; x < 46; ++x)
                if (qGray(shot.pixel(x, y)) < 100)
                    ink |= QRect(x, y, 1, 1);
        return ink;
    };
    const QRect up = inkBox();
    button.setDown(true);
    const QRect down = inkBox();
    // One line of a 14-pixel font stays below this height, so passing it means that the CR LF
    // broke the caption in two.
    EXPECT_GT(up.height(), 20); // two lines
    EXPECT_EQ(down.topLeft(), up.topLeft() + QPoint(1, 1));
}

TEST(TabControl, OnlyTheCurrentPagesControlsAreShown) {
    TabControl tabs;
    tabs.resize(400, 230);
    for (const char* caption : {"主播常用 ", " 主持常用 "})
        tabs.addPage(QString::fromUtf8(caption));
    auto* first = new QPushButton(QStringLiteral("a"));
    auto* second = new QPushButton(QStringLiteral("b"));
    tabs.addToPage(0, first);
    tabs.addToPage(1, second);
    const int widths[] = {77, 82};
    // The widths apply in page order, so the second header starts where the first ends, at x = 77,
    // and is 82 wide.
    tabs.setHeaderWidths(widths);
    tabs.setHeaderHeight(22);
    tabs.show();
    EXPECT_EQ(tabs.pageCaption(1), QString::fromUtf8(" 主持常用 "));
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(tabs.headerBar()->tabRect(1), QRect(77, 0, 82, 22));
    // The change is made on the header bar and not through TabControl, so this checks that the
    // pages follow the bar.
    tabs.headerBar()->setCurrentIndex(1);
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
}

TEST(Theme, SchemeFrameColours) {
    EXPECT_EQ(Theme::FrameColor(Theme::Scheme::Blue), QColor(123, 158, 189));
    EXPECT_EQ(Theme::FrameColor(Theme::Scheme::Olive), QColor(164, 185, 127));
    EXPECT_EQ(Theme::FrameColor(Theme::Scheme::Silver), QColor(198, 197, 215));
}

TEST(Theme, PushButtonFacesDifferByState) {
    Theme theme(Theme::Scheme::Silver);
    QPushButton button;
    // Paints only the button's face, in a given state, into an image of its own. The state is set
    // after initFrom, which would otherwise supply the widget's own. The black fill shows through
    // wherever the theme paints nothing, which the corner check below relies on.
    auto face = [&](QStyle::State state) {
        QStyleOptionButton option;
        option.initFrom(&button);
        option.rect = {0, 0, 72, 32};
        option.state = state;
        QImage image(72, 32, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        theme.drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, &button);
        return image;
    };
    const QImage normal = face(QStyle::State_Enabled);
    const QImage hovered = face(QStyle::State_Enabled | QStyle::State_MouseOver);
    const QImage pressed = face(QStyle::State_Enabled | QStyle::State_Sunken);
    // Disabled has no flag of its own: it is the absence of State_Enabled.
    const QImage disabled = face(QStyle::State_None);
    EXPECT_NE(normal, hovered);
    EXPECT_NE(normal, pressed);
    EXPECT_NE(normal, disabled);
    EXPECT_NE(hovered, pressed);
    // A gradient face: lighter at the top than at the bottom.
    EXPECT_GT(qGray(normal.pixel(36, 3)), qGray(normal.pixel(36, 28)));
    // Softened corners: the corner pixel keeps the background.
    EXPECT_EQ(normal.pixel(0, 0), qRgb(0, 0, 0));
    // The frame is the scheme's colour itself, in every state the user can act on, on all four
    // straight edges.
    const QImage focused = face(QStyle::State_Enabled | QStyle::State_HasFocus);
    // The image is 72 by 32, so its last column is 71 and its last row 31. The points sit near the
    // middle of each edge, away from the softened corners. The disabled face is left out of this
    // check.
    for (const QImage* state : {&normal, &hovered, &pressed, &focused})
        for (const QPoint edge : {QPoint(36, 0), QPoint(36, 31), QPoint(0, 16), QPoint(71, 16)})
            EXPECT_EQ(state->pixelColor(edge), QColor(198, 197, 215))
                << edge.x() << "," << edge.y();
}
