#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <map>

// One running program per user, display and executable directory. The first start claims a
// local socket in the user's runtime directory and listens on it; a later start hands its request
// to the program running there, which answers whether it took it, and then ends.
//
// On the socket a request is one line: its kind, and after one blank its argument where it has
// one ("toggle\n", "play 7\n"). The running program answers each with one line: "ok\n" when it
// took the request, "no " and the reason when it refused it. Something at the socket's path that
// does not answer within a second (a program stopped or hung, a socket nobody serves) counts as
// no program; something at the path that is no socket (a directory) is passed by for the next of
// a few paths kept for that.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    struct Request {
        QByteArray kind;     // a word, never empty
        QByteArray argument; // may be empty; never a line break
        // On the running program's side: when the start that sent the request was launched,
        // where the system tells, else when the request came. Starts launched at one moment reach
        // the running program spread over seconds on a loaded machine.
        Clock::time_point launched{};
    };

    // The running program's answer to one request.
    struct Answer {
        bool taken;
        QByteArray reason; // why not, when refused
    };

    // What a start that finds no running program does.
    enum class Alone {
        Claim,  // it becomes the running program and listens
        GiveUp, // it ends: its request needs a program that runs
    };

    // What became of a start's request.
    struct Outcome {
        enum Result {
            Claimed,     // no program answered: this one now runs and listens
            Taken,       // the running program took the request
            Refused,     // the running program answered that it does not do it; see reason
            NoneRunning, // no program answered, and the start gave up
        } result;
        QByteArray reason;
        // What the start met on its way that a user may need to know, one line each: a program
        // that did not answer, a path that could not be used.
        QStringList notes;
    };

    // How the running program answers requests of one kind.
    using Handler = std::function<Answer(const Request& request)>;

    // `key` tells the programs apart: the same key is the same program.
    explicit SingleInstance(const QString& key);

    // Hands `request` to the program already running, or, when none answers and `alone` says
    // so, makes this the running program. A start may first try without claiming, before it has
    // what the running program needs (a display), and then claim: what did not answer the first
    // time is not waited for again.
    Outcome handOverOrClaim(const Request& request, Alone alone = Alone::Claim);

    // Once claimed: requests of `kind` from later starts are answered by `handler`, on the thread
    // this object lives in. A kind with no handler is refused.
    void accept(const QByteArray& kind, Handler handler);

    // The first of the socket paths the program is looked for at, for tests.
    const QString& path() const { return paths_.front(); }

    // The key for this user (through the runtime directory), this display and this executable's
    // directory.
    static QString keyOfThisProgram();

private:
    void onConnection();
    QByteArray answerLine(const QByteArray& line, Clock::time_point launched) const;
    bool listenAt(const QString& path, QStringList& notes);

    QStringList paths_;
    QStringList silent_; // the paths where something took a request and never answered
    QLocalServer server_;
    std::map<QByteArray, Handler> handlers_;
};
