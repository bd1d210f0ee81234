/*
 * Plays several starts of one program against each other inside a single test process, over real
 * local sockets. A RunningProgram claims a key on its own thread and records what it accepts,
 * while the test thread makes further SingleInstance objects with the same key or writes raw lines
 * to the socket. ForeignSocket prepares a path that is already occupied. The tests compare three
 * things: the outcome the later start gets, the notes of the claiming one, and the requests the
 * running program heard.
 */
#include "platform/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTest>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Outcome = SingleInstance::Outcome;

// Before main, and so after this process was launched.
const SingleInstance::Clock::time_point kProcessRunning = SingleInstance::Clock::now();

// The process id and the time in milliseconds keep this run's socket path apart from those of
// other runs, so a leftover from one cannot change the outcome of another.
QString UniqueKey(const char* what) {
    return QStringLiteral("%1|%2|%3")
        .arg(QString::fromUtf8(what))
        .arg(QCoreApplication::applicationPid())
        .arg(QDateTime::currentMSecsSinceEpoch());
}

// The running program on a thread of its own, as it would be in a process of its own: a later
// start waits for its answer, so the two cannot share a thread. It takes "show" and "play",
// refusing "play 91", and remembers what it took as "kind argument" lines.
class RunningProgram {
public:
    explicit RunningProgram(const QString& key) {
        // An object can only be pushed to another thread from the one it lives in, so this happens
        // here in the constructor. From then on, work queued for context_ runs in the event loop
        // of thread_.
        context_.moveToThread(&thread_);
        thread_.start();
        // The call blocks, so when the constructor returns the claim is settled and both kinds
        // have their handlers. A test can send a request straight away.
        onItsThread([&] {
            instance_ = std::make_unique<SingleInstance>(key);
            outcome_ = instance_->handOverOrClaim({"show", {}});
            instance_->accept(
                "show", [this](const SingleInstance::Request& request) { return took(request); });
            instance_->accept("play", [this](const SingleInstance::Request& request) {
                // Returns before took(), so a refused request leaves no trace in heard_ or
                // launched_.
                if (request.argument == "91")
                    return SingleInstance::Answer{false, "there is no clip 91"};
                return took(request);
            });
        });
    }
    ~RunningProgram() {
        // The instance ends on the thread that made it, and before quit(): once the event loop has
        // stopped, nobody would run the queued work and this blocking call would wait forever.
        onItsThread([&] { instance_.reset(); });
        thread_.quit();
        thread_.wait();
    }

    // Needs no lock: outcome_ is written once, inside the blocking call of the constructor.
    const Outcome& outcome() const { return outcome_; }
    const QString& path() const { return instance_->path(); }
    // Gives back a copy made under the lock, because took() may be appending on the other thread
    // meanwhile.
    std::vector<QByteArray> heard() {
        std::lock_guard guard(lock_);
        return heard_;
    }
    std::vector<SingleInstance::Clock::time_point> launched() {
        std::lock_guard guard(lock_);
        return launched_;
    }

private:
    void onItsThread(const std::function<void()>& work) {
        // Waits until the work has run, which is why lambdas may capture the caller's locals by
        // reference. Called from thread_ itself it would deadlock.
        QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection);
    }
    SingleInstance::Answer took(const SingleInstance::Request& request) {
        std::lock_guard guard(lock_);
        // The blank is added even when the argument is empty, so a bare "show" is remembered as
        // "show " with a blank at its end.
        heard_.push_back(request.kind + ' ' + request.argument);
        launched_.push_back(request.launched);
        return {true, {}};
    }

    QThread thread_;
    QObject context_;
    std::unique_ptr<SingleInstance> instance_;
    Outcome outcome_{Outcome::NoneRunning, {}, {}};
    // Guards heard_ and launched_, which are filled on thread_ and read by the test. Both grow
    // together under it, so entry i of each belongs to the same request.
    std::mutex lock_;
    std::vector<QByteArray> heard_;
    std::vector<SingleInstance::Clock::time_point> launched_;
};

// A socket file at `path` that another program listens on and never accepts from, or (with
// `listening` false) that nothing serves any more, as a program killed leaves it. The listener is
// a child process that becomes `sleep`, ended with the object; the file stays.
class ForeignSocket {
public:
    ForeignSocket(const QString& path, bool listening) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // The address starts zeroed and Linux gives sun_path 108 bytes, so copying at most 107
        // keeps the closing zero.
        std::copy_n(name.constData(), std::min<std::size_t>(name.size(), 107), address.sun_path);
        // A successful bind creates the socket file, and closing the descriptor does not remove
        // it. That is how the case with no listener leaves a dead socket behind. If something
        // already lies at the path, bind fails and bound_ stays false.
        bound_ = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (bound_ && listening) {
            // The child inherits the bound descriptor, which stays open across exec because it was
            // not marked close-on-exec. The sleeping program thus holds a listening socket:
            // clients can connect into its backlog, but no answer comes.
            listener_ = ::fork();
            if (listener_ == 0) {
                ::listen(fd, 16);
                ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
                ::_exit(1);
            }
            // Listening by the time the test asks: the child's listen comes before it is sleep.
            for (int i = 0; i < 200 && !QFileInfo(QStringLiteral("/proc/%1/exe").arg(listener_))
                                            .canonicalFilePath()
                                            .endsWith(QLatin1String("sleep"));
                 ++i)
                QThread::msleep(10);
        }
        ::close(fd);
    }
    ~ForeignSocket() {
        // listener_ is -1 when no child was asked for or fork failed. The test matters, because
        // kill(-1, ...) would signal every process this user may signal.
        if (listener_ > 0) {
            ::kill(listener_, SIGTERM);
            ::waitpid(listener_, nullptr, 0);
        }
    }
    bool bound() const { return bound_; }

private:
    pid_t listener_ = -1;
    bool bound_ = false;
};

// Sends `bytes` over a connection of its own and gives back every answer line that came.
QByteArray Converse(const QString& path, const QByteArray& bytes, int answers) {
    QLocalSocket client;
    client.connectToServer(path);
    if (!client.waitForConnected(2000))
        return "not connected";
    client.write(bytes);
    QByteArray heard;
    // Stops once the wanted number of line ends has come, or when two seconds pass without data or
    // the connection closes. The result may therefore hold fewer lines than asked for, and is
    // empty if the other side hung up without answering.
    while (heard.count('\n') < answers && client.waitForReadyRead(2000))
        heard += client.readAll();
    return heard;
}

} // namespace

TEST(SingleInstance, ALaterStartHandsItsRequestOverAndHearsWhetherItWasTaken) {
    struct Case {
        const char* name;
        SingleInstance::Request request;
        Outcome::Result result;
        QByteArray reason;
        // What the running program remembers for one sending of the request; it is empty for the
        // refused ones.
        std::vector<QByteArray> heard;
    };
    const Case cases[] = {
        {"a request with no argument", {"show", {}}, Outcome::Taken, {}, {"show "}},
        {"an argument", {"play", "7"}, Outcome::Taken, {}, {"play 7"}},
        {"an argument with blanks",
         {"play", "Speakers B 2"},
         Outcome::Taken,
         {},
         {"play Speakers B 2"}},
        {"a line break in the argument is no second request",
         {"play", "7\nshow\r"},
         Outcome::Taken,
         {},
         {"play 7 show "}},
        {"refused, with the reason", {"play", "91"}, Outcome::Refused, "there is no clip 91", {}},
        {"a kind nobody answers", {"dance", "now"}, Outcome::Refused, "unknown request: dance", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = UniqueKey(c.name);
        RunningProgram running(key);
        ASSERT_EQ(running.outcome().result, Outcome::Claimed);
        // While a program is running, what to do when alone must make no difference, so both
        // choices are tried and expected to end alike.
        for (const SingleInstance::Alone alone :
             {SingleInstance::Alone::Claim, SingleInstance::Alone::GiveUp}) {
            SingleInstance later(key);
            const Outcome outcome = later.handOverOrClaim(c.request, alone);
            EXPECT_EQ(outcome.result, c.result);
            EXPECT_EQ(outcome.reason, c.reason);
            EXPECT_TRUE(outcome.notes.isEmpty()) << outcome.notes.join('\n').toStdString();
        }
        // Both starts above sent the same request, so the program must have heard it twice: {"play
        // 7"} becomes {"play 7", "play 7"}. For a refused request the doubled list is still empty.
        std::vector<QByteArray> twice = c.heard;
        twice.insert(twice.end(), c.heard.begin(), c.heard.end());
        EXPECT_EQ(running.heard(), twice);
    }
}

TEST(SingleInstance, WithNoProgramRunningAStartClaimsOrGivesUpAsAsked) {
    const QString key = UniqueKey("alone");
    {
        // Lives only in this block, so it is gone before the next start looks for a running
        // program.
        SingleInstance givingUp(key);
        EXPECT_EQ(givingUp.handOverOrClaim({"play", "3"}, SingleInstance::Alone::GiveUp).result,
                  Outcome::NoneRunning);
    }
    // The start that gave up left nothing listening: the next start finds no one either.
    RunningProgram claiming(key);
    EXPECT_EQ(claiming.outcome().result, Outcome::Claimed);
    EXPECT_TRUE(claiming.outcome().notes.isEmpty());
    SingleInstance later(key);
    EXPECT_EQ(later.handOverOrClaim({"show", {}}).result, Outcome::Taken);
}

TEST(SingleInstance, WhatLiesAtThePathIsReplacedOrPassedByNeverMakingASecondProgram) {
    struct Case {
        const char* name;
        // Puts something at the path and returns whatever must stay alive during the case. An
        // empty pointer means that what lies on disk is enough.
        std::function<std::shared_ptr<void>(const QString& path)> leave;
        const char* note; // what the claiming start says, if anything
    };
    const Case cases[] = {
        {"a file",
         [](const QString& path) {
             QFile file(path);
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             return std::shared_ptr<void>();
         },
         nullptr},
        {"a socket nobody serves",
         [](const QString& path) {
             EXPECT_TRUE(ForeignSocket(path, false).bound());
             return std::shared_ptr<void>();
         },
         nullptr},
        {"a socket that never answers",
         [](const QString& path) {
             auto socket = std::make_shared<ForeignSocket>(path, true);
             EXPECT_TRUE(socket->bound());
             // The pointer to void still remembers how to destroy a ForeignSocket, so the
             // listening child is ended when the case lets go of it.
             return std::shared_ptr<void>(socket);
         },
         "did not answer within a second"},
        {"a directory",
         [](const QString& path) {
             // The inner directory makes the outer one non-empty, so a plain rmdir cannot clear
             // the path.
             EXPECT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
             return std::shared_ptr<void>();
         },
         "is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = UniqueKey(c.name);
        // This temporary instance is only asked for its path and neither hands over nor claims. It
        // is gone before anything is placed there.
        const QString path = SingleInstance(key).path();
        // Held until the end of the loop body, so the silent listener is still there during the
        // claim and the two later starts.
        const std::shared_ptr<void> left = c.leave(path);
        RunningProgram fresh(key);
        EXPECT_EQ(fresh.outcome().result, Outcome::Claimed);
        const QString notes = fresh.outcome().notes.join('\n');
        if (c.note)
            EXPECT_TRUE(notes.contains(QLatin1String(c.note))) << notes.toStdString();
        else
            EXPECT_TRUE(notes.isEmpty()) << notes.toStdString();
        // Later starts find the new program, wherever it listens, and become no second one.
        for (int start = 0; start < 2; ++start) {
            SingleInstance later(key);
            const Outcome outcome = later.handOverOrClaim({"show", {}});
            EXPECT_EQ(outcome.result, Outcome::Taken);
        }
        // One "show" from each of the two later starts; a start that had claimed for itself would
        // be missing here.
        EXPECT_EQ(fresh.heard().size(), 2u);
        // The claim must not have deleted the directory or its content. It is compared by name
        // because only this case needs its own tidying up.
        if (QLatin1String(c.name) == QLatin1String("a directory")) {
            EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("/inside")));
            QDir(path).removeRecursively();
        }
    }
}

TEST(SingleInstance, ManyStartsAtOnceAreEachTakenByTheOneProgram) {
    const QString key = UniqueKey("burst");
    RunningProgram running(key);
    constexpr int kStarts = 12;
    // Sized before the threads start, so each writes its own element and the vector never moves
    // under them.
    std::vector<Outcome::Result> results(kStarts, Outcome::NoneRunning);
    std::vector<std::thread> starts;
    for (int i = 0; i < kStarts; ++i)
        starts.emplace_back([&, i] {
            SingleInstance later(key);
            results[i] = later.handOverOrClaim({"play", QByteArray::number(i)}).result;
        });
    for (std::thread& start : starts)
        start.join();
    for (const Outcome::Result result : results)
        EXPECT_EQ(result, Outcome::Taken);
    // Only the number is compared, because the order in which the threads' requests arrive is not
    // fixed.
    EXPECT_EQ(running.heard().size(), std::size_t{kStarts});
}

// Starts launched together reach the running program spread out by their own start-up: it is
// told when each was launched, not when its request came.
TEST(SingleInstance, TheRunningProgramIsToldWhenTheAskingProcessWasLaunched) {
    const QString key = UniqueKey("launched");
    RunningProgram running(key);
    // Puts at least 50 ms between kProcessRunning and the request. A program told the time of the
    // request instead of the launch would then miss the 10 ms allowance below.
    QTest::qWait(50);
    SingleInstance later(key);
    ASSERT_EQ(later.handOverOrClaim({"show", {}}).result, Outcome::Taken);
    ASSERT_EQ(running.launched().size(), 1u);
    const SingleInstance::Clock::time_point launched = running.launched().front();
    // The system counts a process's start in ticks of 10 ms.
    EXPECT_LE(launched, kProcessRunning + std::chrono::milliseconds(10));
    // The lower bound catches a time that was never filled in or was counted from another origin.
    EXPECT_GT(launched, kProcessRunning - std::chrono::minutes(1));
}

TEST(SingleInstance, EachWholeLineIsAnsweredInTurnWhateverPiecesItCameIn) {
    const QString key = UniqueKey("lines");
    RunningProgram running(key);
    QLocalSocket client;
    client.connectToServer(running.path());
    ASSERT_TRUE(client.waitForConnected(2000));
    // The first request is cut in the middle, and the flush and the pause let "pl" travel alone.
    // The second write completes it and brings three more lines at once: "quit", an empty one and
    // "show".
    client.write("pl");
    client.flush();
    QTest::qWait(50);
    client.write("ay 4\nquit\n\nshow\n");
    QByteArray heard;
    while (heard.count('\n') < 4 && client.waitForReadyRead(2000))
        heard += client.readAll();
    // The empty line is answered too, as a request whose kind is empty, so four lines give four
    // answers in the order sent.
    EXPECT_EQ(heard, "ok\nno unknown request: quit\nno unknown request: \nok\n");
    EXPECT_EQ(running.heard(), (std::vector<QByteArray>{"play 4", "show "}));
}

TEST(SingleInstance, AConnectionSendingMoreThanALineWithoutAnEndIsDropped) {
    const QString key = UniqueKey("endless");
    RunningProgram running(key);
    // An empty result means connected and then closed without a word; a failed connection would
    // have read "not connected".
    EXPECT_EQ(Converse(running.path(), QByteArray(4096, 'p'), 1), QByteArray());
    EXPECT_TRUE(running.heard().empty());
}

TEST(SingleInstance, AnotherKeyIsAnotherProgram) {
    SingleInstance first(UniqueKey("one directory"));
    SingleInstance second(UniqueKey("another directory"));
    EXPECT_NE(first.path(), second.path());
    // Both claims are made on this one thread, which works because neither has to wait for an
    // answer from the other.
    EXPECT_EQ(first.handOverOrClaim({"show", {}}).result, Outcome::Claimed);
    EXPECT_EQ(second.handOverOrClaim({"show", {}}).result, Outcome::Claimed);
}
