#include "platform/single_instance.h"

#include <QFile>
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

} // namespace

TEST(SingleInstance, ALaterStartShowsTheRunningOneAndDoesNotClaim) {
    const QString key = UniqueKey("same");
    SingleInstance running(key);
    ASSERT_TRUE(running.claim());
    QSignalSpy shown(&running, &SingleInstance::showRequested);
    SingleInstance later(key);
    EXPECT_FALSE(later.claim());
    EXPECT_TRUE(shown.wait(2000));
    EXPECT_EQ(shown.count(), 1);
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
    EXPECT_TRUE(fresh.claim());
    QSignalSpy shown(&fresh, &SingleInstance::showRequested);
    SingleInstance later(key);
    EXPECT_FALSE(later.claim());
    EXPECT_TRUE(shown.wait(2000));
}
