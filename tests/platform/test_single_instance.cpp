#include "platform/single_instance.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString UniqueKey(const char* what) {
    return QStringLiteral("%1|%2|%3")
        .arg(QString::fromUtf8(what))
        .arg(QCoreApplication::applicationPid())
        .arg(QDateTime::currentMSecsSinceEpoch());
}

// What the running instance heard, counted per kind.
struct Heard {
    explicit Heard(SingleInstance& running)
        : show(&running, &SingleInstance::showRequested)
        , toggle(&running, &SingleInstance::toggleRequested) {}
    QSignalSpy show;
    QSignalSpy toggle;
};

} // namespace

TEST(SingleInstance, ALaterStartHandsItsRequestToTheRunningOneAndDoesNotClaim) {
    struct Case {
        const char* name;
        SingleInstance::Request request;
        int shows;
        int toggles;
    };
    const Case cases[] = {
        {"show", SingleInstance::Request::Show, 1, 0},
        {"toggle", SingleInstance::Request::Toggle, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = UniqueKey(c.name);
        SingleInstance running(key);
        ASSERT_TRUE(running.claim());
        Heard heard(running);
        SingleInstance later(key);
        EXPECT_FALSE(later.claim(c.request));
        QSignalSpy& expected = c.shows ? heard.show : heard.toggle;
        EXPECT_TRUE(expected.wait(2000));
        // Anything else would have come with the same line.
        QCoreApplication::processEvents();
        EXPECT_EQ(heard.show.count(), c.shows);
        EXPECT_EQ(heard.toggle.count(), c.toggles);
    }
}

TEST(SingleInstance, OnlyWholeKnownLinesAreActedOn) {
    const QString key = UniqueKey("lines");
    SingleInstance running(key);
    ASSERT_TRUE(running.claim());
    Heard heard(running);
    QLocalSocket client;
    client.connectToServer(running.path());
    ASSERT_TRUE(client.waitForConnected(2000));
    // A request split across writes, then an unknown line: the toggle and the show count.
    client.write("tog");
    client.flush();
    QTest::qWait(50);
    client.write("gle\nquit\nshow\n");
    client.flush();
    EXPECT_TRUE(heard.show.wait(2000));
    EXPECT_EQ(heard.toggle.count(), 1);
    EXPECT_EQ(heard.show.count(), 1);
}

TEST(SingleInstance, AConnectionSendingMoreThanARequestWithoutAnEndIsDropped) {
    const QString key = UniqueKey("endless");
    SingleInstance running(key);
    ASSERT_TRUE(running.claim());
    Heard heard(running);
    QLocalSocket client;
    client.connectToServer(running.path());
    ASSERT_TRUE(client.waitForConnected(2000));
    QSignalSpy dropped(&client, &QLocalSocket::disconnected);
    client.write(QByteArray(4096, 't'));
    client.flush();
    EXPECT_TRUE(dropped.wait(2000));
    EXPECT_EQ(heard.show.count() + heard.toggle.count(), 0);
}

TEST(SingleInstance, AnotherKeyIsAnotherProgram) {
    SingleInstance first(UniqueKey("one directory"));
    SingleInstance second(UniqueKey("another directory"));
    EXPECT_NE(first.path(), second.path());
    EXPECT_TRUE(first.claim());
    EXPECT_TRUE(second.claim());
}

TEST(SingleInstance, ASocketLeftByAProgramThatDiedIsTakenOver) {
    const QString key = UniqueKey("stale");
    SingleInstance probe(key);
    QFile stale(probe.path());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance fresh(key);
    EXPECT_TRUE(fresh.claim(SingleInstance::Request::Toggle));
    QSignalSpy shown(&fresh, &SingleInstance::showRequested);
    SingleInstance later(key);
    EXPECT_FALSE(later.claim());
    EXPECT_TRUE(shown.wait(2000));
}
