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
#include <algorithm>
#include <cstdint>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/process_stat.h"

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

// How long a running program may take to answer a request before it counts as gone; this very
// program, running, gets longer.
constexpr int kAnswerWaitMs = 1000;
constexpr int kLongestAnswerWaitMs = 15000;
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

// Whether the process listening at the other end of `socket` is this very program, running
// (not stopped): one busy on a loaded machine, or still building its window, is waited for
// longer than a second rather than counted as gone, which would make a second board.
bool ListenerIsThisProgramRunning(const QLocalSocket& socket) {
#ifdef _WIN32
    Q_UNUSED(socket);
    return false;
#else
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.pid <= 0)
        return false;
    const QString process = QStringLiteral("/proc/%1").arg(peer.pid);
    if (QFileInfo(process + QStringLiteral("/exe")).canonicalFilePath() !=
        QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath())
        return false;
    const auto stat = readProcessStat(peer.pid);
    return stat && stat->state != 'T' && stat->state != 't';
#endif
}

Reply Ask(const QString& path, const QByteArray& line) {
    QDeadlineTimer deadline(kAnswerWaitMs);
    const QDeadlineTimer longest(kLongestAnswerWaitMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return {socket.error() == QLocalSocket::SocketTimeoutError ? Reply::Silent : Reply::Nobody,
                {}};
    socket.write(line);
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > kLongestLine)
            return {Reply::Silent, {}};
        if (socket.waitForReadyRead(int(deadline.remainingTime())))
            continue;
        if (socket.state() != QLocalSocket::ConnectedState || longest.hasExpired() ||
            !ListenerIsThisProgramRunning(socket))
            return {Reply::Silent, {}};
        deadline = QDeadlineTimer(std::min<qint64>(kAnswerWaitMs, longest.remainingTime()));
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

// How long ago the process at the other end of `socket` was launched, where the system tells.
std::optional<std::chrono::nanoseconds> PeerAge(const QLocalSocket& socket) {
#ifdef _WIN32
    ULONG pid = 0;
    if (!GetNamedPipeClientProcessId(reinterpret_cast<HANDLE>(socket.socketDescriptor()), &pid))
        return std::nullopt;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return std::nullopt;
    FILETIME created{}, exited{}, kernel{}, user{}, now{};
    const bool told = GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    GetSystemTimeAsFileTime(&now);
    if (!told)
        return std::nullopt;
    const auto ticks = [](const FILETIME& time) {
        return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    };
    // In units of 100 ns.
    return std::chrono::nanoseconds((ticks(now) - ticks(created)) * 100);
#else
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.pid <= 0)
        return std::nullopt;
    const auto stat = readProcessStat(peer.pid);
    timespec sinceBoot{};
    if (!stat || ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0)
        return std::nullopt;
    const std::chrono::nanoseconds now =
        std::chrono::seconds(sinceBoot.tv_sec) + std::chrono::nanoseconds(sinceBoot.tv_nsec);
    return now - std::chrono::nanoseconds(stat->startTicks * 1'000'000'000ULL /
                                          static_cast<unsigned long long>(::sysconf(_SC_CLK_TCK)));
#endif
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
        // A start asks at once and waits for its answer, so it is there to be asked about.
        const std::chrono::nanoseconds age = std::max(
            PeerAge(*socket).value_or(std::chrono::nanoseconds(0)), std::chrono::nanoseconds(0));
        const Clock::time_point launched = Clock::now() - age;
        connect(socket, &QLocalSocket::readyRead, this,
                [this, guarded = QPointer(socket), launched] {
                    // A request may arrive in pieces: act on whole lines only. A handler may run an
                    // event loop of its own, in which the connection can end.
                    while (guarded && guarded->canReadLine()) {
                        const std::optional<QByteArray> line =
                            WholeLine(guarded->readLine(kLongestLine + 1));
                        if (!line) {
                            guarded->abort();
                            return;
                        }
                        const QByteArray answer = answerLine(*line, launched);
                        if (guarded)
                            guarded->write(answer);
                    }
                    if (guarded && guarded->bytesAvailable() > kLongestLine)
                        guarded->abort();
                });
    }
}
