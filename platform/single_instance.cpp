#include "platform/single_instance.h"

#include "platform/executable_dir.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <optional>

namespace {

// How long a running program may take to answer a request before it counts as gone.
constexpr int kAnswerWaitMs = 1000;
// How long a start waits for another one that is claiming at the same moment. Bounded: a start
// stopped while it held the lock must not hold up every later one.
constexpr int kClaimWaitMs = 3000;
// The paths tried after the first, where that one cannot be listened at.
constexpr int kSparePaths = 2;
// A request or an answer is one line of at most this many bytes. A longer one is not from this
// program: the connection is dropped rather than buffered without end.
constexpr qint64 kLongestLine = 1024;
constexpr char kTakenAnswer[] = "ok";
constexpr char kRefusedAnswer[] = "no";

// What one path gave back to a request.
struct Reply {
    enum Kind {
        Nobody,  // nothing listens there
        Silent,  // something took the connection and did not answer in time, or not as we do
        Taken,   // a running program took the request
        Refused, // a running program refused it
    } kind;
    QByteArray reason;
};

// A line read, without its line break; nothing when it is no whole line (too long).
std::optional<QByteArray> WholeLine(const QByteArray& read) {
    if (!read.endsWith('\n'))
        return std::nullopt;
    return read.chopped(1);
}

Reply Ask(const QString& path, const QByteArray& line) {
    const QDeadlineTimer deadline(kAnswerWaitMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return {socket.error() == QLocalSocket::SocketTimeoutError ? Reply::Silent : Reply::Nobody,
                {}};
    socket.write(line);
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > kLongestLine ||
            !socket.waitForReadyRead(int(deadline.remainingTime())))
            return {Reply::Silent, {}};
    }
    const QByteArray answer = WholeLine(socket.readLine(kLongestLine + 1)).value_or("");
    if (answer == kTakenAnswer)
        return {Reply::Taken, {}};
    if (answer.startsWith(QByteArray(kRefusedAnswer) + ' '))
        return {Reply::Refused, answer.mid(int(sizeof kRefusedAnswer))};
    return {Reply::Silent, {}};
}

// The request as its line: a line break inside would make two requests of it.
QByteArray LineOf(const SingleInstance::Request& request) {
    QByteArray line = request.kind;
    if (!request.argument.isEmpty())
        line += ' ' + request.argument;
    line.replace('\n', ' ').replace('\r', ' ');
    return line + '\n';
}

} // namespace

SingleInstance::SingleInstance(const QString& key) {
    const QByteArray digest =
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    const QString first =
        QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
            .filePath(QStringLiteral("soundboard-%1").arg(QString::fromLatin1(digest)));
    paths_ << first;
    for (int spare = 1; spare <= kSparePaths; ++spare)
        paths_ << QStringLiteral("%1-%2").arg(first).arg(spare);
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

SingleInstance::Outcome SingleInstance::handOverOrClaim(const Request& request, Alone alone) {
    // Two starts at the same moment must not both find no one and both listen. Only a start that
    // may claim takes the lock: one that only hands over never waits for another.
    QLockFile lock(path() + QStringLiteral(".lock"));
    if (alone == Alone::Claim)
        lock.tryLock(kClaimWaitMs);
    Outcome outcome{Outcome::Claimed, {}, {}};
    const QByteArray line = LineOf(request);
    for (const QString& at : paths_) {
        // Asked once already by this start: it is gone.
        if (silent_.contains(at))
            continue;
        const Reply reply = Ask(at, line);
        if (reply.kind == Reply::Taken)
            return {Outcome::Taken, {}, outcome.notes};
        if (reply.kind == Reply::Refused)
            return {Outcome::Refused, reply.reason, outcome.notes};
        if (reply.kind != Reply::Silent)
            continue;
        silent_ << at;
        outcome.notes << QStringLiteral("the program at %1 did not answer within a second, so "
                                        "it counts as gone")
                             .arg(at);
    }
    if (alone == Alone::GiveUp) {
        outcome.result = Outcome::NoneRunning;
        return outcome;
    }
    for (const QString& at : paths_)
        if (listenAt(at, outcome.notes))
            return outcome;
    outcome.notes << QStringLiteral("no socket path could be listened at, so later starts will "
                                    "not find this one");
    return outcome;
}

bool SingleInstance::listenAt(const QString& at, QStringList& notes) {
    const QFileInfo there(at);
    if (there.isDir() && !there.isSymLink()) {
        // Not ours to remove: it may hold anything.
        notes << QStringLiteral("%1 is a directory, not a socket; trying the next path").arg(at);
        return false;
    }
    // Anything else there is left over: the socket of a program that ended abruptly or stopped
    // answering, a file, a dangling link.
    QLocalServer::removeServer(at);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (server_.listen(at))
        return true;
    notes << QStringLiteral("cannot listen at %1: %2").arg(at, server_.errorString());
    return false;
}

void SingleInstance::accept(const QByteArray& kind, Handler handler) {
    handlers_[kind] = std::move(handler);
}

QByteArray SingleInstance::answerLine(const QByteArray& line, Clock::time_point launched) const {
    const qsizetype blank = line.indexOf(' ');
    const Request request{blank < 0 ? line : line.left(blank),
                          blank < 0 ? QByteArray() : line.mid(blank + 1), launched};
    const auto handler = handlers_.find(request.kind);
    const Answer answer = handler == handlers_.end()
                              ? Answer{false, "unknown request: " + request.kind}
                              : handler->second(request);
    if (answer.taken)
        return QByteArray(kTakenAnswer) + '\n';
    QByteArray reason = answer.reason.left(kLongestLine - int(sizeof kRefusedAnswer) - 1);
    reason.replace('\n', ' ').replace('\r', ' ');
    return QByteArray(kRefusedAnswer) + ' ' + reason + '\n';
}

void SingleInstance::onConnection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, guarded = QPointer(socket)] {
            // A request may arrive in pieces: act on whole lines only. A handler may run an
            // event loop of its own, in which the connection can end.
            while (guarded && guarded->canReadLine()) {
                const std::optional<QByteArray> line =
                    WholeLine(guarded->readLine(kLongestLine + 1));
                if (!line) {
                    guarded->abort();
                    return;
                }
                const QByteArray answer = answerLine(*line, Clock::now());
                if (guarded)
                    guarded->write(answer);
            }
            if (guarded && guarded->bytesAvailable() > kLongestLine)
                guarded->abort();
        });
    }
}
