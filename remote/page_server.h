#pragma once

#include "remote/remote_api.h"
#include "remote/request_budget.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QTimer>

class QWebSocket;

// The server of the board's page and API (remote/remote_api.h) on the loopback address and, when
// the host turns it on, on one network address at the same port. It runs on the GUI thread, like
// the window whose handlers its requests call, and never calls into the audio library itself.
//
// What a request may cost is bounded before it is judged: a request whose line, headers and
// body together pass kLargestRequest is answered 413 and its connection closed, a connection
// that sends no whole request for kIdleMs is closed, at most kMostConnections are open at once
// (later ones are closed at once), and past a budget of requests per second the rest are shed
// with 429 before anything of the board is asked.
class PageServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    static constexpr qint64 kLargestRequest = 16 * 1024;
    static constexpr int kIdleMs = 10000;
    static constexpr int kMostConnections = 64;
    static constexpr int kMostWebSockets = 16;
    static constexpr int kRequestsPerSecond = 400;
    // A second's worth: a client kept waiting while the window was busy sends what queued up
    // at once, and is not shed for it.
    static constexpr int kRequestBurst = 400;

    explicit PageServer(RemoteApi& api, QObject* parent = nullptr);
    ~PageServer() override;

    // Listens on 127.0.0.1 at `preferred`, or at the next free of the nine ports after it, or at
    // any free port (at once for 0). Returns the port, 0 when nothing could be listened on.
    quint16 listenOnLoopback(quint16 preferred);
    // Listens on `address` at the loopback's port too: the network side, where every request
    // needs the pairing token.
    bool listenOnNetwork(const QHostAddress& address);

    // The board's state may have changed: every open WebSocket gets the new state once the
    // current event is handled, and only when it differs from what it got last.
    void stateChanged();

    int openWebSockets() const { return int(webSockets_.size()); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    bool listenAt(const QHostAddress& address, quint16 port, bool network);
    void takeWebSockets();
    void pushState(QWebSocket* opened = nullptr);

    RemoteApi& api_;
    RequestBudget budget_;
    QElapsedTimer clock_;
    int openConnections_ = 0; // on every listener
    RemoteReply refusal_;     // the answer to a WebSocket request that was refused
    QList<QWebSocket*> webSockets_;
    QByteArray lastPushed_;
    QTimer push_;
};
