#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// One running program per user, display and executable directory. The first start claims a
// local socket in the user's runtime directory and listens on it; a later start finds it, asks
// the running program to show itself and should then end.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `key` tells the instances apart: the same key is the same program.
    explicit SingleInstance(const QString& key);

    // True when this is the only instance: it now listens for later starts. False when another
    // instance runs and has been asked to show itself.
    bool claim();

    // The socket's path, for tests.
    const QString& path() const { return path_; }

    // The key for this user (through the runtime directory), this display and this executable's
    // directory.
    static QString keyOfThisProgram();

Q_SIGNALS:
    // A later start asked this instance to show itself.
    void showRequested();

private:
    bool askRunningToShow() const;
    void onConnection();

    QString path_;
    QLocalServer server_;
};
