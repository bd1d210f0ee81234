#include "hotkeys/global_shortcut_portal.h"
#include "tests/hotkeys/private_session_bus.h"
#include "tests/hotkeys/stub_shortcut_portal.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// Sees the stub's Deactivated signals arrive on the board's connection.
class ReleaseWatcher : public QObject {
    Q_OBJECT
public:
    Q_SIGNAL void seen();
    Q_SLOT void onDeactivated() { Q_EMIT seen(); }
};

namespace {

using Answer = StubShortcutPortal::Answer;
using Unavailable = GlobalShortcutPortal::Unavailable;

const GlobalShortcutPortal::Shortcut kToggle{QStringLiteral("toggle-window"),
                                             QStringLiteral("Show or hide the board"),
                                             QStringLiteral("F6")};
const QString kAppId = QStringLiteral("org.example.soundboard");

QDBusConnection Connect(const QString& address, const char* name) {
    return QDBusConnection::connectToBus(address, QString::fromLatin1(name));
}

// The board's side and, on a connection of its own, the stub service, on a private bus.
class GlobalShortcutPortalTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon"; }
    void TearDown() override {
        client.reset();
        for (const char* name : {"board", "portal", "portal again"})
            QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
    }

    // A stub answering `answer` on its own connection, started, or nullptr for none.
    std::unique_ptr<StubShortcutPortal> Portal(Answer answer, const char* connection = "portal") {
        auto portal =
            std::make_unique<StubShortcutPortal>(Connect(bus.address(), connection), answer);
        EXPECT_TRUE(portal->start());
        return portal;
    }

    GlobalShortcutPortal& Client(const QDBusConnection& connection) {
        client = std::make_unique<GlobalShortcutPortal>(connection, kAppId, kToggle);
        bound = std::make_unique<QSignalSpy>(client.get(), &GlobalShortcutPortal::bound);
        unavailable = std::make_unique<QSignalSpy>(client.get(), &GlobalShortcutPortal::unavailable);
        activated = std::make_unique<QSignalSpy>(client.get(), &GlobalShortcutPortal::activated);
        return *client;
    }
    GlobalShortcutPortal& Client() { return Client(Connect(bus.address(), "board")); }

    // Waits for bound() or unavailable(), whichever comes.
    void WaitForOutcome() {
        QTRY_VERIFY_WITH_TIMEOUT(bound->count() + unavailable->count() > 0, 10000);
    }

    // Presses `id` (in `session`, or the one bound last) and waits until the stub's Deactivated
    // has come back through the bus, so every Activated before it has been seen.
    void Press(StubShortcutPortal& portal, const QString& id, const QString& session = {}) {
        QDBusConnection board = QDBusConnection(QStringLiteral("board"));
        QSignalSpy released(&releaseSeen, &ReleaseWatcher::seen);
        board.connect(QString(), QStringLiteral("/org/freedesktop/portal/desktop"),
                      QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                      QStringLiteral("Deactivated"), &releaseSeen, SLOT(onDeactivated()));
        portal.press(id, session);
        EXPECT_TRUE(released.wait(5000));
        board.disconnect(QString(), QStringLiteral("/org/freedesktop/portal/desktop"),
                         QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                         QStringLiteral("Deactivated"), &releaseSeen, SLOT(onDeactivated()));
    }

    PrivateSessionBus bus;
    ReleaseWatcher releaseSeen;
    std::unique_ptr<GlobalShortcutPortal> client;
    std::unique_ptr<QSignalSpy> bound, unavailable, activated;
};

TEST_F(GlobalShortcutPortalTest, BindsItsOneShortcutOnceAndEachPressActivatesItOnce) {
    auto portal = Portal(Answer::Grant);
    Client().bind();
    WaitForOutcome();
    ASSERT_EQ(bound->count(), 1);
    EXPECT_EQ(bound->at(0).at(0).toString(), QStringLiteral("F6"));
    EXPECT_EQ(unavailable->count(), 0);
    EXPECT_EQ(portal->registeredAppIds(), QStringList{kAppId});
    EXPECT_EQ(portal->sessionsCreated(), 1);
    ASSERT_EQ(portal->binds().size(), 1);
    const PortalShortcutList& asked = portal->binds()[0].shortcuts;
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].id, kToggle.id);
    EXPECT_EQ(asked[0].properties.value(QStringLiteral("preferred_trigger")).toString(),
              QStringLiteral("F6"));
    EXPECT_EQ(asked[0].properties.value(QStringLiteral("description")).toString(),
              kToggle.description);

    for (int press = 1; press <= 3; ++press) {
        Press(*portal, kToggle.id);
        EXPECT_EQ(activated->count(), press);
    }
    // Another shortcut's press, and a press of this one in a session that is not the board's.
    Press(*portal, QStringLiteral("something-else"));
    Press(*portal, kToggle.id, QStringLiteral("/org/freedesktop/portal/desktop/session/1_1/other"));
    EXPECT_EQ(activated->count(), 3);
    EXPECT_EQ(portal->binds().size(), 1);
}

TEST_F(GlobalShortcutPortalTest, SaysWhyNoShortcutIsBound) {
    struct Case {
        const char* name;
        bool portalRuns;
        Answer answer;
        Unavailable why;
        int binds;
    };
    const Case cases[] = {
        {"no portal on the bus", false, Answer::Grant, Unavailable::NoService, 0},
        {"a portal without global shortcuts", true, Answer::WithoutInterface,
         Unavailable::NoService, 0},
        {"the session refused", true, Answer::RefuseSession, Unavailable::Refused, 0},
        {"the bind refused", true, Answer::RefuseBind, Unavailable::Refused, 1},
        {"the bind granted nothing", true, Answer::GrantNothing, Unavailable::Refused, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<StubShortcutPortal> portal;
        if (c.portalRuns)
            portal = Portal(c.answer);
        Client().bind();
        WaitForOutcome();
        ASSERT_EQ(unavailable->count(), 1);
        EXPECT_EQ(unavailable->at(0).at(0).value<Unavailable>(), c.why);
        EXPECT_EQ(bound->count(), 0);
        if (portal) {
            EXPECT_EQ(portal->binds().size(), c.binds);
            Press(*portal, kToggle.id);
            EXPECT_EQ(activated->count(), 0);
            portal->stop();
        }
        TearDown();
    }
}

TEST_F(GlobalShortcutPortalTest, WithNoSessionBusItSaysSoWithoutWaiting) {
    Client(Connect(QStringLiteral("unix:path=/nonexistent/bus"), "board")).bind();
    WaitForOutcome();
    ASSERT_EQ(unavailable->count(), 1);
    EXPECT_EQ(unavailable->at(0).at(0).value<Unavailable>(), Unavailable::NoService);
}

TEST_F(GlobalShortcutPortalTest, BindsAgainWhenThePortalComesBack) {
    auto portal = Portal(Answer::Grant);
    Client().bind();
    WaitForOutcome();
    ASSERT_EQ(bound->count(), 1);
    portal->stop();
    auto restarted = Portal(Answer::Grant, "portal again");
    QTRY_COMPARE_WITH_TIMEOUT(bound->count(), 2, 10000);
    ASSERT_EQ(restarted->binds().size(), 1);
    Press(*restarted, kToggle.id);
    EXPECT_EQ(activated->count(), 1);
    EXPECT_EQ(unavailable->count(), 0);
}

} // namespace

#include "test_global_shortcut_portal.moc"
