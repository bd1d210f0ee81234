#pragma once

// Locking rules of a server output
//
// 1. A server output hears its server on a thread of its own, its event loop, which holds the
//    loop's lock around every event it dispatches. All state of the session, and of the backend
//    built on it unless marked otherwise, is guarded by that lock. The API calls (devices(),
//    open(), close(), running()) take it with a Lock. A helper that touches that state takes a
//    `const Lock&`, the proof that its caller holds the lock (an event makes one with
//    Lock::inEvent()); one that waits takes a `Lock&`, which the wait releases meanwhile.
// 2. changed() belongs to the backend and takes no lock: it wakes the loop without waiting, and
//    the loop acts on it. So a start, stop or volume change never waits for the output.
// 3. The renderer's own locks are taken only inside render(), rewindTo() and cutOff(), on the
//    thread that renders, with the loop's lock held or from a data thread of the backend that
//    never takes the loop's lock: never the other way round.
// 4. No API call waits for the server without a deadline: a server that does not answer in time
//    is treated as gone for that call, and the call returns.

#include "audiolib/output_backend.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace audiolib {

// What every output through a sound server does the same way, whatever its server: it keeps what
// open() asked for while open, connects to the server and connects again with a back-off after
// the server went away or never answered, keeps the server's device list, makes the stream once
// the server is there and the device asked for is listed (a device that is not there yet is
// waited for), starts a new stream with nothing of what sounded while there was none, rests after
// a silence, plays the fade-out at close, and never waits for a server longer than it lately took
// to answer.
//
// A backend derives from it, implements the hooks below (its loop's lock and timer, its
// connection, its stream) and tells the session what its server did. PullBackend is the smallest
// such backend and the one to start a new one from.
class OutputSession : public OutputBackend {
public:
    using Clock = std::chrono::steady_clock;
    class Lock;

    // After this long of silence the stream rests: it costs the device, the server and this
    // process nothing until the next change.
    static constexpr std::chrono::seconds kRestAfter{5};
    // How long an API call waits for the server's first answer after a connection began, and for
    // a new stream to be ready; then it goes on without. The first look at the server, before the
    // program lists its devices, waits longer for a busy server.
    static constexpr std::chrono::milliseconds kAnswerWait{100};
    static constexpr std::chrono::milliseconds kFirstAnswerWait{1000};
    static constexpr std::chrono::milliseconds kStreamWait{40};
    // How often a close looks whether the fade-out has been played.
    static constexpr std::chrono::milliseconds kPollInterval{2};
    // Connecting again after the server went away: the first attempt soon, then backing off to
    // once a second. An attempt the server does not answer is given up after kConnectLimit.
    static constexpr std::chrono::milliseconds kFirstRetry{50};
    static constexpr std::chrono::milliseconds kLongestRetry{1000};
    static constexpr std::chrono::milliseconds kConnectLimit{2000};
    // A server that has kept a question waiting for twice as long as the longest of its last
    // answers took, and at least kLeastPatience, is taken not to answer: a close does not wait
    // for a fade-out that a stopped server will not play, and an open does not wait for its
    // stream. (A busy server's main thread answers within a few milliseconds, now and then 20 ms.)
    static constexpr std::chrono::milliseconds kLeastPatience{20};
    static constexpr std::chrono::milliseconds kMostPatience{50};

    ~OutputSession() override;
    OutputSession(const OutputSession&) = delete;
    OutputSession& operator=(const OutputSession&) = delete;

    // The devices as the server last listed them: nothing while no server answers.
    std::vector<OutputDevice> devices() final;
    // Opens on the device with this id (null: the server's default), listed now or not: a device
    // not listed, or a server not there, gets the stream as soon as it is. Waits a moment for a
    // server that answers to make the stream. False only while already open.
    bool open(const std::string* device, unsigned rate, AudioRenderer& renderer) final;
    // Lets the fade-out of what sounds be heard, for at most `limit`, then ends the stream.
    void close(std::chrono::milliseconds limit) final;
    // True while the stream plays (or rests) on its device.
    bool running() final;

protected:
    // What open() asked for, kept while open.
    struct Request {
        std::optional<std::string> device; // the device's id; nothing for the default
        unsigned rate = 0;
        AudioRenderer* renderer = nullptr;
    };
    enum class Link { Connecting, Ready, Failed };

    OutputSession();

    // ---- What a backend implements ----

    // Its event loop's lock (rule 1).
    virtual void lockLoop() = 0;
    virtual void unlockLoop() = 0;
    // Has the loop call timerFired() at `at`, in place of any time set before.
    virtual void setTimer(const Lock&, Clock::time_point at) = 0;
    // Begins a connection to the server, whose answer the backend reports with connected(), or
    // with lost() when there is none. False when not even an attempt could begin.
    virtual bool connect(const Lock&) = 0;
    // Lets go of the connection, reporting nothing; there is no stream on it by then.
    virtual void disconnect(const Lock&) = 0;
    // Makes the stream of `request` on a connected server that lists its device, reported ready
    // with streamReady() or gone with streamLost(). False when it could not be made.
    virtual bool makeStream(const Lock&, const Request& request) = 0;
    // Lets go of the stream, reporting nothing.
    virtual void dropStream(const Lock&) = 0;
    // At close, with the stream ready and the server answering: has the fade-out of everything
    // written or rendered from the next frame the device can take. False when there is nothing to
    // fade (a resting stream no change has reached since).
    virtual bool fadeOut(Lock&) { return false; }
    // Once the server has taken the fade-out in, how long its device takes to play it; nothing
    // before, nor when the server gives no answer by `until`.
    virtual std::optional<Clock::duration> fadeTaken(Lock&, Clock::time_point) {
        return Clock::duration::zero();
    }

    // ---- What a backend tells the session, from its loop ----

    // Every answer or event of the server; the answer-time watch reckons from it.
    void heard(const Lock&);
    // A question was asked of the server.
    void asked(const Lock&);
    // How long the server kept a question waiting, once it answered (see kLeastPatience).
    void answeredAfter(const Lock&, std::chrono::microseconds delay);
    void connected(const Lock&);
    // The connection failed, was refused, or ended.
    void lost(const Lock&);
    // The server's devices, all of them, once listed (again).
    void listed(const Lock&, std::vector<OutputDevice> devices);
    void streamReady(const Lock&);
    // The stream ended under the output (its device went away, or the server refused it): the
    // output is silent until the device is listed again.
    void streamLost(const Lock&);
    void timerFired(const Lock&);
    // A sign that the server is back (its socket was made again): a session waiting to retry
    // connects at once, so that a press made from the moment the server answers is heard.
    void serverMayBeBack(const Lock&);
    // Anything an API call may be waiting for happened (a backend's own answer).
    void notifyWaiters(const Lock&);

    // ---- What a backend asks of the session ----

    // Starts connecting; a backend's constructor calls it once its loop is there.
    void start(const Lock&);
    // Closes the stream and the connection; a backend's destructor calls it before it stops its
    // loop.
    void finish(const Lock&);
    const Request* request(const Lock&) const { return request_ ? &*request_ : nullptr; }
    Link link(const Lock&) const { return link_; }
    bool streamIsReady(const Lock&) const { return stream_ == Stream::Ready; }
    // Waits for the server's first answer since the connection began, for at most `limit` from
    // then.
    void waitForAnswer(Lock&, std::chrono::milliseconds limit);
    // Waits for notifyWaiters() or the events that notify, until `until`; false once it has
    // passed.
    bool waitUntil(Lock&, Clock::time_point until);
    // When the question the server keeps waiting makes it a server that does not answer; never,
    // while none waits.
    Clock::time_point givenUpAt(const Lock&) const;
    bool serverSilent(const Lock&) const;
    // The longest of the last answers' delays.
    std::chrono::microseconds longestDelay(const Lock&) const;
    // Whether the renderer has been silent for kRestAfter since frame `since` (or since it was
    // last heard, where that is later), by its own account of when sound was last heard; for the
    // thread that renders.
    static bool silentLongEnough(const AudioRenderer& renderer, unsigned rate, std::uint64_t since);
    // Whether the ready stream should rest now, and that it rests or is awake again: a resting
    // stream closes without a fade-out.
    bool restDue(const Lock&) const;
    void rested(const Lock&);
    void woke(const Lock&);
    bool resting(const Lock&) const { return resting_; }
    // The devices as last listed (a backend whose listing failed passes them on to listed()).
    const std::vector<OutputDevice>& knownDevices(const Lock&) const { return devices_; }

private:
    enum class Stream { None, Starting, Ready };

    void connectNow(const Lock&);
    void retryLater(const Lock&);
    bool deviceListed(const Lock&) const;
    void startStreamIfDue(const Lock&);
    void endStream(const Lock&);

    std::condition_variable_any answered_;
    Link link_ = Link::Failed;
    Clock::time_point connectedAt_; // when the last connection began
    std::chrono::milliseconds backoff_{kFirstRetry};
    // When the last message came from the server, and when the first question since then was
    // asked.
    Clock::time_point heardAt_;
    Clock::time_point askedAt_;
    std::array<std::chrono::microseconds, 64> delays_{};
    std::size_t nextDelay_ = 0;
    bool listedSinceConnect_ = false;
    std::vector<OutputDevice> devices_;
    std::optional<Request> request_;
    bool closing_ = false; // close() waits for the fade-out: no new stream is made meanwhile
    Stream stream_ = Stream::None;
    std::uint64_t streamStart_ = 0; // the renderer's position when the stream was made
    bool resting_ = false;
};

// Holds the loop's lock for a scope, or stands for the hold of an event, which the loop's thread
// already has. It is the proof that the helpers of a server output ask for, and what a wait
// releases while it waits.
class OutputSession::Lock {
public:
    explicit Lock(OutputSession& session)
        : session_(session)
        , owned_(true) {
        lock();
    }
    ~Lock() {
        if (owned_) {
            unlock();
        }
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // For an event of the loop, which runs with the lock held.
    static Lock inEvent(OutputSession& session) { return Lock(session, false); }

    // For waits only (std::condition_variable_any).
    void lock() { session_.lockLoop(); }
    void unlock() { session_.unlockLoop(); }

private:
    Lock(OutputSession& session, bool owned)
        : session_(session)
        , owned_(owned) {}

    OutputSession& session_;
    bool owned_;
};

} // namespace audiolib
