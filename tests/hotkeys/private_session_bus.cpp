#include "tests/hotkeys/private_session_bus.h"

#include <QDir>

PrivateSessionBus::PrivateSessionBus() {
    const QString config = QDir(qEnvironmentVariable("SOUNDBOARD_SOURCE_DIR"))
                               .filePath(QStringLiteral("tests/hotkeys/private_bus.conf"));
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(10000))
        return;
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus() {
    if (daemon_.state() == QProcess::NotRunning)
        return;
    daemon_.terminate(); // SIGTERM to the daemon's PID
    daemon_.waitForFinished(10000);
}
