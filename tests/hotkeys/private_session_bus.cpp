/*
 * Runs a dbus-daemon as a child process for as long as the object lives and keeps the address the
 * daemon prints. The constructor settles the configuration, starts the daemon and blocks until its
 * address line arrives; the destructor ends the process. Where a step fails, the constructor
 * returns early and the address stays empty.
 */
#include "tests/hotkeys/private_session_bus.h"

#include <QDir>
#include <QFile>

PrivateSessionBus::PrivateSessionBus(const QString& name, const QStringList& command) {
    QString config = QDir(qEnvironmentVariable("SOUNDBOARD_SOURCE_DIR"))
                         .filePath(QStringLiteral("tests/hotkeys/private_bus.conf"));
    if (!name.isEmpty()) {
        // The same bus, with a folder of its own holding the one service it may start.
        QFile base(config);
        QFile service(services_.filePath(name + QStringLiteral(".service")));
        QFile activating(services_.filePath(QStringLiteral("bus.conf")));
        if (!services_.isValid() || !base.open(QIODevice::ReadOnly) ||
            !service.open(QIODevice::WriteOnly) || !activating.open(QIODevice::WriteOnly))
            return;
        service.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n")
                          .arg(name, command.join(QLatin1Char(' ')))
                          .toUtf8());
        // The closing tag is swapped for a servicedir line plus the tag itself, so the rest of the
        // base configuration stands.
        activating.write(QString::fromUtf8(base.readAll())
                             .replace(QStringLiteral("</busconfig>"),
                                      QStringLiteral("  <servicedir>%1</servicedir>\n</busconfig>")
                                          .arg(services_.path()))
                             .toUtf8());
        // The three files close as this block ends, which flushes them before the daemon reads
        // them.
        config = activating.fileName();
    }
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(10000))
        return;
    // Ends with a whole line, or when ten seconds bring no output or the daemon exits.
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
