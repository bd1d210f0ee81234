#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// One running program per user, display and executable directory. The first start claims a
// local socket in the user's runtime directory and listens on it; a later start finds it, hands
// its request (show the window, or flip it between shown and hidden) to the running program and
// should then end.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // What a later start asks of the running program.
    enum class Request {
        Show,   // show the window, whatever its state
        Toggle, // hide a shown window, show a hidden one
    };

    // `key` tells the instances apart: the same key is the same program.
    explicit SingleInstance(const QString& key);

    // True when this is the only instance: it now listens for later starts. False when another
    // instance runs and has been handed `request`.
    bool claim(Request request = Request::Show);

    // The socket's path, for tests.
    const QString& path() const { return path_; }

    // The key for this user (through the runtime directory), this display and this executable's
    // directory.
    static QString keyOfThisProgram();

Q_SIGNALS:
    // A later start asked this instance to show itself.
    void showRequested();
    // A later start asked this instance to hide a shown window or show a hidden one.
    void toggleRequested();

private:
    bool handToRunning(Request request) const;
    void onConnection();

    QString path_;
    QLocalServer server_;
};
