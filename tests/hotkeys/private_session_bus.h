#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A dbus-daemon of the test's own (tests/hotkeys/private_bus.conf), stopped by its PID when the
// object goes.
class PrivateSessionBus {
public:
    // With a `name` and a `command`, the bus starts the command when a call goes to the name
    // while nobody owns it, as a desktop's bus starts its services.
    explicit PrivateSessionBus(const QString& name = QString(),
                               const QStringList& command = QStringList());
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when the daemon did not start.
    const QString& address() const { return address_; }

private:
    QTemporaryDir services_;
    QProcess daemon_;
    QString address_;
};
