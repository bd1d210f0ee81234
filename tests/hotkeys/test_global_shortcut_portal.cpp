/*
 * Runs GlobalShortcutPortal against a stub service on a private session bus and checks its three
 * signals: bound with the trigger's text, unavailable with a reason, and activated for a press. A
 * fixture test starts a stub, calls bind() on a new client, waits for either outcome and then has
 * the stub send key edges. Client and stub speak over separately named connections, which have to
 * be dropped between rounds because Qt finds them again by name. Send() closes its edges with a
 * barrier signal, so that an activation count of zero means "arrived and ignored" and not "still
 * on its way". The last test builds its own bus, as that bus has to be able to start the service.
 */
#include "hotkeys/global_shortcut_portal.h"
#include "tests/hotkeys/private_session_bus.h"
#include "tests/hotkeys/stub_shortcut_portal.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

// Sees the stub's signal for the shortcut "barrier" arrive on the board's connection: every
// signal the stub sent before it has been delivered by then.
class BarrierWatcher : public QObject {
    Q_OBJECT
public:
    Q_SIGNAL void seen();
    // Argument 0 of such a signal is the session and argument 1 the shortcut's id. With fewer
    // arguments value(1) gives an invalid variant, which reads as an empty string, so a short
    // signal is passed over.
    Q_SLOT void onSignal(const QDBusMessage& signal) {
        if (signal.arguments().value(1).toString() == QLatin1String("barrier"))
            Q_EMIT seen();
    }
};

namespace {

using Answer = StubShortcutPortal::Answer;
using Unavailable = GlobalShortcutPortal::Unavailable;

// Id, description and preferred trigger, in that order; the first test looks for each of them in
// the bind request the stub received.
const GlobalShortcutPortal::Shortcut kToggle{QStringLiteral("toggle-window"),
                                             QStringLiteral("Show or hide the board"),
                                             QStringLiteral("F6")};
const QString kAppId = QStringLiteral("org.example.soundboard");

// Runs the event loop until `done` holds, for up to 10 s. (Qt's QTRY macros report a timeout
// only inside Qt's own test runner: under this one they would return quietly.)
template <typename Condition> bool Eventually(Condition done) {
    // The events that carry D-Bus replies and signals are handled inside this wait. A timeout only
    // shows in the returned bool, so the caller has to assert on it.
    return QTest::qWaitFor(done, 10000);
}

// Qt keeps connections by name: while one called `name` exists, this returns it and ignores
// `address`.
QDBusConnection Connect(const QString& address, const char* name) {
    return QDBusConnection::connectToBus(address, QString::fromLatin1(name));
}

// The board's side and, on a connection of its own, the stub service, on a private bus.
class GlobalShortcutPortalTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon"; }
    // The client goes before the connection it uses. Dropping the names makes the next Connect()
    // open new connections; otherwise it would get back the old ones. Names that were not in use
    // do no harm, so this may run more than once.
    void TearDown() override {
        client.reset();
        for (const char* name : {"board", "portal", "portal again"})
            QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
    }

    // A stub answering `answer` on its own connection, started, or nullptr for none.
    std::unique_ptr<StubShortcutPortal> Portal(Answer answer, const char* connection = "portal") {
        auto portal =
            std::make_unique<StubShortcutPortal>(Connect(bus.address(), connection), answer);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed start is
        // recorded here and the test runs on.
        EXPECT_TRUE(portal->start());
        return portal;
    }

    // Replaces the client and all three spies, so the counts begin at zero. The spies are attached
    // before the caller gets to bind(), so an outcome reported from within bind() is counted too.
    GlobalShortcutPortal& Client(const QDBusConnection& connection) {
        client = std::make_unique<GlobalShortcutPortal>(connection, kAppId, kToggle);
        bound = std::make_unique<QSignalSpy>(client.get(), &GlobalShortcutPortal::bound);
        unavailable =
            std::make_unique<QSignalSpy>(client.get(), &GlobalShortcutPortal::unavailable);
        activated = std::make_unique<QSignalSpy>(client.get(), &GlobalShortcutPortal::activated);
        return *client;
    }
    GlobalShortcutPortal& Client() { return Client(Connect(bus.address(), "board")); }

    // Waits for bound() or unavailable(), whichever comes.
    void WaitForOutcome() {
        // A failed ASSERT leaves only this helper and not the test, which is why callers go on to
        // assert the exact count they need.
        ASSERT_TRUE(Eventually([&] { return bound->count() + unavailable->count() > 0; }))
            << "neither bound nor unavailable";
    }

    // Has the stub send `edges` for shortcut `id` (in `session`, or the one bound last), then
    // waits until they have all come through the bus.
    void Send(StubShortcutPortal& portal, std::initializer_list<const char*> edges,
              const QString& id, const QString& session = {}) {
        // Looks up the client's own connection by name and opens none. The order of signals is
        // only kept along one connection: a watcher on another could see the barrier before the
        // client had seen the edges.
        QDBusConnection board(QStringLiteral("board"));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
        const QString interface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
        QSignalSpy through(&barrier, &BarrierWatcher::seen);
        // Connected before anything is sent, or the barrier could be missed. The empty service
        // name accepts any sender, so this works for a stub on "portal" as well as on "portal
        // again".
        board.connect(QString(), path, interface, QStringLiteral("Deactivated"), &barrier,
                      SLOT(onSignal(QDBusMessage)));
        for (const char* edge : edges)
            portal.send(edge, id, session);
        // Has to be the last signal sent, and a Deactivated, the one member the watcher is
        // connected to. Its id is not the client's, so it is no release of the toggle shortcut.
        portal.send("Deactivated", QStringLiteral("barrier"));
        EXPECT_TRUE(through.wait(5000));
        board.disconnect(QString(), path, interface, QStringLiteral("Deactivated"), &barrier,
                         SLOT(onSignal(QDBusMessage)));
    }

    // Declared first and so destroyed last, after the client and the spies. Each test has a
    // fixture object, and with it a bus, of its own.
    PrivateSessionBus bus;
    BarrierWatcher barrier;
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
    // The session is created with the same shortcut, for services that bind only from there.
    ASSERT_EQ(portal->sessionShortcuts().size(), 1);
    ASSERT_EQ(portal->sessionShortcuts()[0].shortcuts.size(), 1);
    EXPECT_EQ(portal->sessionShortcuts()[0].shortcuts[0].id, kToggle.id);

    // What the service reports, and how many toggles it makes.
    struct Case {
        const char* name;
        std::initializer_list<const char*> edges;
        const char* id;
        const char* session; // the session bound when null
        int activations;
    };
    // Expected counts follow from pairing edges: a press counts at its first Activated and the
    // next one only after a Deactivated, so two full pairs give 2 and three Activated before one
    // Deactivated give 1. Edges with a foreign id or session give 0.
    const Case cases[] = {
        {"a press", {"Activated", "Deactivated"}, "toggle-window", nullptr, 1},
        {"a press and the next",
         {"Activated", "Deactivated", "Activated", "Deactivated"},
         "toggle-window",
         nullptr,
         2},
        {"a key held with repeats",
         {"Activated", "Activated", "Activated", "Deactivated"},
         "toggle-window",
         nullptr,
         1},
        {"another shortcut", {"Activated", "Deactivated"}, "something-else", nullptr, 0},
        {"another session",
         {"Activated", "Deactivated"},
         "toggle-window",
         "/org/freedesktop/portal/desktop/session/1_1/other",
         0},
    };
    // The cases share one binding, and their order matters. The held key comes after cases in
    // which releases arrived; for a client that has had no release, three Activated in a row count
    // as three presses, as a later test expects.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        activated->clear();
        Send(*portal, c.edges, QString::fromLatin1(c.id),
             c.session ? QString::fromLatin1(c.session) : QString());
        EXPECT_EQ(activated->count(), c.activations);
    }
    // Asked again at the end: none of the signals above, foreign ones included, may have led to a
    // second bind request.
    EXPECT_EQ(portal->binds().size(), 1);
}

TEST_F(GlobalShortcutPortalTest, ASessionCreatedWithTheShortcutBoundAsksNoMore) {
    // A bind request would open the desktop's shortcut settings at every start there.
    auto portal = Portal(Answer::GrantAtSession);
    Client().bind();
    WaitForOutcome();
    ASSERT_EQ(bound->count(), 1);
    EXPECT_EQ(bound->at(0).at(0).toString(), QStringLiteral("F6"));
    // The client has to notice that its shortcut came bound with the session and leave out the
    // bind request, yet still report bound() as usual.
    EXPECT_EQ(portal->binds().size(), 0);
    ASSERT_EQ(portal->sessionShortcuts().size(), 1);
    // Names the session outright, because Send() falls back on the one bound last and no bind
    // request was made here.
    Send(*portal, {"Activated", "Deactivated"}, kToggle.id, portal->sessionShortcuts()[0].session);
    EXPECT_EQ(activated->count(), 1);
}

TEST_F(GlobalShortcutPortalTest, GnomesGrantAnsweredAsAnErrorWithTheShortcutListedBindsIt) {
    auto portal = Portal(Answer::GrantAsGnome48);
    Client().bind();
    WaitForOutcome();
    ASSERT_EQ(bound->count(), 1);
    // The text differs from the preferred trigger "F6" that was sent, so it cannot be an echo of
    // the request.
    EXPECT_EQ(bound->at(0).at(0).toString(), QStringLiteral("Press F6"));
    EXPECT_EQ(unavailable->count(), 0);
    EXPECT_EQ(portal->binds().size(), 1);
    Send(*portal, {"Activated", "Deactivated", "Activated", "Deactivated"}, kToggle.id);
    EXPECT_EQ(activated->count(), 2);
}

TEST_F(GlobalShortcutPortalTest, WithAServiceThatReportsNoReleasesEachActivationIsAPress) {
    auto portal = Portal(Answer::Grant);
    Client().bind();
    WaitForOutcome();
    ASSERT_EQ(bound->count(), 1);
    // Without a single release, a client that waited for one before counting again would stop at
    // 1; here each of the three has to count.
    Send(*portal, {"Activated", "Activated", "Activated"}, kToggle.id);
    EXPECT_EQ(activated->count(), 3);
}

TEST_F(GlobalShortcutPortalTest, SaysWhyNoShortcutIsBound) {
    struct Case {
        const char* name;
        bool portalRuns;
        Answer answer;
        Unavailable why;
        // Shows how far the exchange got: 0 if it ended before the bind request, as with a refused
        // session, 1 if the bind itself was refused or granted nothing. Not looked at when no stub
        // runs.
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
            // The edges name the right shortcut, but with nothing bound they must not activate it.
            Send(*portal, {"Activated", "Deactivated"}, kToggle.id);
            EXPECT_EQ(activated->count(), 0);
            portal->stop();
        }
        // Called by hand so that the next round starts on new connections to the same bus; the
        // framework's own call after the test then finds nothing left to drop.
        TearDown();
    }
}

TEST_F(GlobalShortcutPortalTest, WithNoSessionBusItSaysSoWithoutWaiting) {
    // No socket exists at this address, so the client is given a connection that is not connected.
    // The reason expected is the same as for a bus without the portal.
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
    // The second stub sits on another connection, so the service name gets a new owner. Its
    // records start empty: the single bind found below is the repeated one, while the client's spy
    // counts on from 1 to 2.
    auto restarted = Portal(Answer::Grant, "portal again");
    ASSERT_TRUE(Eventually([&] { return bound->count() == 2; })) << "not bound again";
    ASSERT_EQ(restarted->binds().size(), 1);
    Send(*restarted, {"Activated", "Deactivated"}, kToggle.id);
    EXPECT_EQ(activated->count(), 1);
    EXPECT_EQ(unavailable->count(), 0);
}

// A portal that ends with nothing to start it again (it crashed; the desktop restarts it only on
// demand): the board has the bus start it, binds again, and presses come through.
TEST(GlobalShortcutPortalAfterItsServiceEnded, HasTheBusStartItAgainAndBindsAgain) {
    const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    // Gives the bus a command for this service name, so that a request to start the service runs
    // the stub program with "grant".
    PrivateSessionBus bus(
        service, {QStringLiteral(SOUNDBOARD_STUB_SHORTCUT_PORTAL), QStringLiteral("grant")});
    ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
    QDBusConnection control = Connect(bus.address(), "control");
    // The stub the bus starts is a process of its own: it is stopped by its PID.
    struct StopStarted {
        QDBusConnection& control;
        const QString& service;
        // As a destructor this also runs when an ASSERT returns early. The stub inside the test
        // must have given up the name by then, since until that point the PID reported for it is
        // the test's own. Without an owner there is no valid PID and nothing to end.
        ~StopStarted() {
            const QDBusReply<uint> pid = control.interface()->servicePid(service);
            if (!pid.isValid())
                return;
            ::kill(static_cast<pid_t>(pid.value()), SIGTERM);
            EXPECT_TRUE(Eventually([&] {
                return !control.interface()->isServiceRegistered(service).value();
            })) << "the started portal did not end";
        }
    } stopStarted{control, service};
    {
        StubShortcutPortal portal(Connect(bus.address(), "portal"), Answer::Grant);
        ASSERT_TRUE(portal.start());
        GlobalShortcutPortal client(Connect(bus.address(), "board"), kAppId, kToggle);
        QSignalSpy bound(&client, &GlobalShortcutPortal::bound);
        QSignalSpy unavailable(&client, &GlobalShortcutPortal::unavailable);
        QSignalSpy activated(&client, &GlobalShortcutPortal::activated);
        client.bind();
        ASSERT_TRUE(Eventually([&] { return bound.count() == 1; })) << "not bound";
        portal.stop();
        ASSERT_TRUE(Eventually([&] { return bound.count() == 2; })) << "not bound again";
        // Send() works on a stub object in this process; the started one is out of its reach, so
        // the press is asked for by a method call over the bus.
        QDBusMessage press = QDBusMessage::createMethodCall(
            service, QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.example.ShortcutPortalStub"), QStringLiteral("Press"));
        press.setArguments({kToggle.id});
        EXPECT_EQ(control.call(press).type(), QDBusMessage::ReplyMessage);
        // The reply arrives on "control" and the activation on "board", with no order between the
        // two, so the count has to be waited for.
        ASSERT_TRUE(Eventually([&] { return activated.count() == 1; })) << "no press came";
        EXPECT_EQ(unavailable.count(), 0);
    }
    // "control" is left open, because stopStarted still calls through it when the test returns.
    for (const char* name : {"board", "portal"})
        QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
}

} // namespace

#include "test_global_shortcut_portal.moc"
