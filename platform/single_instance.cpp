#include "platform/single_instance.h"

#include "platform/executable_dir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace {

constexpr int kAnswerWaitMs = 1000;
// A request is one short line. Anything longer is not from this program: the connection is
// dropped rather than buffered without end.
constexpr qint64 kLongestRequest = 64;
constexpr char kShowRequest[] = "show\n";
constexpr char kToggleRequest[] = "toggle\n";

} // namespace

SingleInstance::SingleInstance(const QString& key) {
    const QByteArray digest =
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    path_ = QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
                .filePath(QStringLiteral("soundboard-%1").arg(QString::fromLatin1(digest)));
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

QString SingleInstance::keyOfThisProgram() {
    const QString display = qEnvironmentVariable("DISPLAY") + QLatin1Char('|') +
                            qEnvironmentVariable("WAYLAND_DISPLAY");
    // The directory's bytes, percent-encoded: a name that is not UTF-8 would lose its differences
    // as text, and two boards in two such folders would count as one.
#ifdef _WIN32
    const QByteArray directory = QString::fromStdWString(executableDirectory().native()).toUtf8();
#else
    const QByteArray directory(executableDirectory().c_str());
#endif
    return display + QLatin1Char('|') + QString::fromLatin1(directory.toPercentEncoding());
}

bool SingleInstance::claim(Request request) {
    // Two starts at the same moment must not both find no one and both listen.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    lock.lock();
    if (handToRunning(request))
        return false;
    // Nobody answers: what lies at the path is left over from a program that ended abruptly.
    QLocalServer::removeServer(path_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(path_);
    return true;
}

bool SingleInstance::handToRunning(Request request) const {
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(kAnswerWaitMs))
        return false;
    socket.write(request == Request::Toggle ? kToggleRequest : kShowRequest);
    return socket.waitForBytesWritten(kAnswerWaitMs);
}

void SingleInstance::onConnection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A request may arrive in pieces: act on whole lines only.
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(kLongestRequest + 1);
                if (line == kToggleRequest)
                    Q_EMIT toggleRequested();
                else if (line == kShowRequest)
                    Q_EMIT showRequested();
            }
            if (socket->bytesAvailable() > kLongestRequest)
                socket->abort();
        });
    }
}
