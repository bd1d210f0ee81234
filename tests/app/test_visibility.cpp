/*
 * Drives a real MainWindow through several ways of hiding and showing it: a direct toggle, a
 * button, toggles sent from other threads, launch requests and tray icon activations. The fixture
 * binds the window's events, registers it as the window to toggle, completes its creation and
 * shows it, so each fixture test starts from a visible window. Toggles from other threads and the
 * end of a launch burst take effect only while the GUI thread runs its event loop, so those tests
 * pump events before checking the result.
 */
#include "app/event_bindings.h"
#include "app/main_window.h"
#include "app/program_entry.h"
#include "hotkeys/tray_icon_setup.h"
#include "hotkeys/visibility_toggle.h"
#include "playback/background_saver.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/fake_audio_library.h"
#include "toolkit/tray_icon.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

namespace {

class VisibilityTest : public testing::Test {
protected:
    BackgroundSaver saver; // outlives the window, as in the program
    void SetUp() override {
        BindEvents(window, programDirectory / "配置.ini", saver);
        SetToggledWindow(&window);
        OnMainWindowCreated(window, {programDirectory.path(), programDirectory / "配置.ini"},
                            FakeAudioLibrary::image());
        window.show();
    }
    // gtest calls this before the fixture's members are destroyed, so the registered pointer is
    // cleared while the window still exists.
    void TearDown() override { SetToggledWindow(nullptr); }

    TrayIcon* tray() { return window.findChild<TrayIcon*>(); }
    QSystemTrayIcon* systemTrayIcon() { return window.findChild<QSystemTrayIcon*>(); }

    // Members are destroyed in reverse order, so the window goes before the directory and the
    // audio library it was set up with.
    FakeAudioLibrary audio;
    TempDir programDirectory;
    MainWindow window;
};

} // namespace

TEST_F(VisibilityTest, ToggleFlipsTheWindowAndKeepsEveryControl) {
    auto* slider = window.findChild<QWidget*>(QStringLiteral("滑块条1"));
    ASSERT_NE(slider, nullptr);
    VisibilityToggle();
    EXPECT_FALSE(window.isVisible());
    // The same pointer shows that hiding kept the control instead of rebuilding it.
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("滑块条1")), slider);
    VisibilityToggle();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(slider->isVisible());
}

TEST_F(VisibilityTest, AMinimisedWindowCountsAsHiddenAndComesBackRestored) {
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());
    // Qt still reports a minimised window as visible, so a toggle that looked at isVisible() alone
    // would hide it here.
    VisibilityToggle();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    VisibilityToggle();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(VisibilityTest, TheHiddenButtonToggles) {
    window.control<QPushButton>(QStringLiteral("按钮91"))->click();
    EXPECT_FALSE(window.isVisible());
    // click() needs an enabled button, not a visible one, so it still works inside the hidden
    // window.
    window.control<QPushButton>(QStringLiteral("按钮91"))->click();
    EXPECT_TRUE(window.isVisible());
}

TEST_F(VisibilityTest, HotkeyThreadHandsTheToggleToTheGuiThread) {
    std::thread handler(&VisibilityToggleThread, std::intptr_t{1000001});
    handler.join();
    EXPECT_TRUE(window.isVisible()); // nothing happens until the GUI thread runs it
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 1000));

    // Presses in quick succession: the window ends in the state their number says.
    std::vector<std::thread> presses;
    // An odd count matters: an even one would end hidden, just as if no press had arrived.
    for (int i = 0; i < 7; ++i)
        presses.emplace_back(&VisibilityToggleThread, std::intptr_t{1000001});
    for (std::thread& press : presses)
        press.join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible()); // hidden, then seven toggles
}

TEST_F(VisibilityTest, ABurstOfLaunchRequestsChangesTheWindowOnceAndItsLastRequestDecides) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto quiet = [] { QTest::qWait(int(VisibilityBurst::kQuiet.count()) * 2); };
    // Twenty is even, so toggles counted one by one would leave the window visible.
    for (int i = 0; i < 20; ++i)
        LaunchVisibilityRequest(VisibilityBurst::Ask::Toggle, VisibilityBurst::Clock::now());
    EXPECT_FALSE(window.isVisible()) << "the first toggle acts at once";
    quiet();
    EXPECT_FALSE(window.isVisible()) << "the other nineteen are the same request";

    LaunchVisibilityRequest(VisibilityBurst::Ask::Show, VisibilityBurst::Clock::now());
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    quiet();
    // A show changes nothing at once, the toggle after it is the last word.
    LaunchVisibilityRequest(VisibilityBurst::Ask::Show, VisibilityBurst::Clock::now());
    // The toggle counts from the state the burst found, visible, so it asks for hidden, and that
    // is applied when the burst ends.
    LaunchVisibilityRequest(VisibilityBurst::Ask::Toggle, VisibilityBurst::Clock::now());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 2000));
}

TEST_F(VisibilityTest, TrayIconWithTooltipAndOneToggleForEachMouseAction) {
    ASSERT_NE(tray(), nullptr);
    EXPECT_EQ(tray()->tooltip(), QStringLiteral("鸣岚音效大师，按F6键打开/关闭"));
    QSignalSpy kinds(tray(), &TrayIcon::activated);
    struct Row {
        QSystemTrayIcon::ActivationReason reason;
        bool visibleAfter;
    };
    // Rows build on each other from a shown window; the last one hides it and shows it again.
    const Row rows[] = {
        {QSystemTrayIcon::Trigger, false},    // left release: hidden
        {QSystemTrayIcon::Context, true},     // right release: shown
        {QSystemTrayIcon::MiddleClick, true}, // not one of the three actions
        {QSystemTrayIcon::Unknown, true},
        {QSystemTrayIcon::DoubleClick, true}, // a double click and the swallowed release: two more
    };
    for (const Row& row : rows) {
        Q_EMIT systemTrayIcon()->activated(row.reason);
        EXPECT_EQ(window.isVisible(), row.visibleAfter) << row.reason;
    }
    // Five reasons give four signals: the middle click and Unknown give none, the double click
    // gives two.
    const QList<int> expected = {TrayIcon::LeftReleased, TrayIcon::RightReleased,
                                 TrayIcon::LeftDoubleClicked, TrayIcon::LeftReleased};
    QList<int> seen;
    for (const QList<QVariant>& call : kinds)
        seen.append(call.at(0).toInt());
    EXPECT_EQ(seen, expected);
}

TEST_F(VisibilityTest, ADoubleClickAfterItsFirstReleaseLeavesAShownWindowHidden) {
    // Qt reports the first release as Trigger, then DoubleClick: three toggles in all.
    Q_EMIT systemTrayIcon()->activated(QSystemTrayIcon::Trigger);
    // Shown, hidden by Trigger, then shown and hidden again by the double click's two toggles.
    Q_EMIT systemTrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(window.isVisible());
}

TEST(TrayIcon, BytesThatAreNoIconGiveNoTrayIcon) {
    QWidget window;
    InstallTrayIcon(window, QByteArray("not an icon"));
    EXPECT_EQ(window.findChild<TrayIcon*>(), nullptr);
}
