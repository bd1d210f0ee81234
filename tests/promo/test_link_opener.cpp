/*
 * Drives the promo controls of a real MainWindow and checks which addresses they hand on for
 * opening. While a fixture test runs, LinkOpener's opener is replaced by a recorder that appends
 * to one file-level list, so nothing is started outside the process and the list can be compared
 * in order. The last two tests need no window: they check which addresses shellOpen refuses, and
 * the shape of the maker's address constants.
 */
#include "app/event_bindings.h"
#include "app/main_window.h"
#include "assets/maker_info.h"
#include "platform/shell_open.h"
#include "playback/background_saver.h"
#include "promo/link_opener.h"
#include "toolkit/label.h"
#include "toolkit/skin_button.h"
#include "toolkit/tab_control.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> opened;

// Copies the view into a string of its own, so the recorded address stays valid after the caller's
// buffer has changed or gone.
bool RecordAddress(std::string_view address) {
    opened.emplace_back(address);
    return true;
}

class LinkOpenerTest : public testing::Test {
protected:
    BackgroundSaver saver; // outlives the window, as in the program
    void SetUp() override {
        // The list outlives the fixture, so what an earlier test recorded is dropped before this
        // one starts.
        opened.clear();
        BindEvents(window,
                   QFile::encodeName(settings.filePath(QStringLiteral("配置.ini"))).constData(),
                   saver);
    }

    QWidget* Control(const char* name) { return window.control<QWidget>(QString::fromUtf8(name)); }

    // A press and a release of one mouse button, delivered to the control itself.
    void PressAndRelease(QWidget* control, Qt::MouseButton button, std::size_t* afterPress) {
        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, control->mapToGlobal(at), button, button,
                          Qt::NoModifier);
        // sendEvent returns after the control has handled the event, so the count taken next shows
        // what the press alone opened, before there is a release.
        QApplication::sendEvent(control, &press);
        *afterPress = opened.size();
        // On a release the first button argument names the one let go, while the set of buttons
        // still held is already empty.
        QMouseEvent release(QEvent::MouseButtonRelease, at, control->mapToGlobal(at), button,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(control, &release);
    }

    // Declared before the window, so the recorder is in place while the window is built and is
    // removed after the window is destroyed.
    ScopedOverride<LinkOpener::AddressOpener> recording{LinkOpener::addressOpener, &RecordAddress};
    const QTemporaryDir settings; // never written: no device is picked here
    MainWindow window;
};

} // namespace

TEST_F(LinkOpenerTest, ALeftPressOnTheBadgeOrTheLabelOverItOpensTheChatOncePerPress) {
    for (const char* name : {"图片框8", "透明标签5"}) {
        opened.clear();
        std::size_t afterPress = 0;
        PressAndRelease(Control(name), Qt::LeftButton, &afterPress);
        EXPECT_EQ(afterPress, 1u) << name << ": opened on the press";
        EXPECT_EQ(opened, std::vector<std::string>{maker::kChatLink}) << name;

        PressAndRelease(Control(name), Qt::RightButton, &afterPress);
        // The total is compared here, not afterPress, so an opening on the right button's release
        // would be noticed too.
        EXPECT_EQ(opened.size(), 1u) << name << ": the right button opens nothing";
    }
}

TEST_F(LinkOpenerTest, TheChatLinkIsTheHiddenLabelsCaptionAsItReadsAtThePress) {
    auto* chatLink = window.control<Label>(QStringLiteral("透明标签4"));
    EXPECT_TRUE(chatLink->isHidden());
    std::size_t afterPress = 0;
    chatLink->setCaption(QStringLiteral("tencent://Message/?Uin=42"));
    PressAndRelease(Control("图片框8"), Qt::LeftButton, &afterPress);
    chatLink->setCaption(QString());
    // An emptied caption is still passed to the opener, as the second, empty entry below.
    PressAndRelease(Control("图片框8"), Qt::LeftButton, &afterPress);
    // Case and all: the address is handed on byte for byte.
    EXPECT_EQ(opened, (std::vector<std::string>{"tencent://Message/?Uin=42", ""}));
}

TEST_F(LinkOpenerTest, EitherSiteButtonOpensTheMakersPageThenThePortal) {
    window.control<TabControl>(QStringLiteral("选择夹1"))->headerBar()->setCurrentIndex(4);
    window.show();
    const std::vector<std::string> both{maker::kWebPage, maker::kPortalPage};
    for (const char* name : {"超级按钮3", "超级按钮2"}) {
        opened.clear();
        auto* button = window.control<SkinButton>(QString::fromUtf8(name));
        QTest::mouseClick(button, Qt::LeftButton);
        // Comparing the whole list checks the order as well, and that one click opens nothing
        // beyond these two.
        EXPECT_EQ(opened, both) << name;
    }
}

// Nothing is started for an empty address, nor for one that the URL handler would read as an
// option of its own.
TEST(ShellOpen, RefusesAnEmptyAddressAndOneThatLooksLikeAnOption) {
    for (const char* address : {"", "-", "--manual", "-h http://www.minglan-audio.example"})
        EXPECT_FALSE(shellOpen(address)) << '"' << address << '"';
}

TEST(MakerAddresses, HaveTheFormsTheHandlersExpect) {
    const std::string web = maker::kWebPage, portal = maker::kPortalPage, chat = maker::kChatLink;
    EXPECT_TRUE(web.starts_with("http://"));
    EXPECT_EQ(web.find('/', 7), std::string::npos); // no path, no query
    EXPECT_TRUE(portal.starts_with("https://"));
    const std::size_t query = portal.find("/?");
    ASSERT_NE(query, std::string::npos);
    EXPECT_EQ(portal.find('/', 8), query); // the root path, then the tag alone
    EXPECT_EQ(portal.find_first_of("=&", query), std::string::npos);
    EXPECT_GT(portal.size(), query + 2);
    EXPECT_EQ(chat, std::string("tencent://Message/?Uin=") + maker::kChatNumber);
    EXPECT_EQ(std::string(maker::kChatNumber).find_first_not_of("0123456789"), std::string::npos);
}
