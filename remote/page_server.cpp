/*
 * Carries requests from the HTTP library to RemoteApi and its replies back, and keeps the open
 * WebSockets supplied with the board's state. A plain request is answered within handleRequest; an
 * upgrade is either let through, to turn up later in takeWebSockets, or refused by way of refusal_
 * and missingHandler. State changes go through a timer to pushState, which compares the new
 * message with the last one sent. The listeners share one connection count, one request budget and
 * one list of WebSockets.
 */
#include "remote/page_server.h"

#include "remote/connection_guard.h"
#include "remote/http_status.h"

#include <QHttpServerRequest>
#include <QTcpSocket>
#include <QWebSocket>
#include <utility>

namespace {

constexpr int kFallbackPorts = 9;
// The page sends nothing over its WebSocket; anything larger than this ends the connection.
constexpr qint64 kLargestWebSocketMessage = 1024;

QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

RemoteRequest remoteRequestOf(const QHttpServerRequest& request, QTcpSocket* socket, bool upgrade) {
    const ConnectionGuard* guard = ConnectionGuard::of(socket);
    // The values follow the field order of RemoteRequest. Path and query stay percent-encoded,
    // which is plain ASCII, so toLatin1 loses nothing.
    return {methodName(request.method()),
            request.url().path(QUrl::FullyEncoded).toLatin1(),
            request.url().query(QUrl::FullyEncoded).toLatin1(),
            request.headers(),
            request.body().size(),
            upgrade,
            guard && guard->viaNetwork()};
}

bool asksUpgrade(const QHttpServerRequest& request) {
    // Connection may hold a list, such as "keep-alive, Upgrade", hence the search within it
    // instead of a comparison.
    return request.value("connection").toLower().contains("upgrade") &&
           request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
}

QByteArray responseBytes(const RemoteReply& reply, bool withBody) {
    QByteArray bytes =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + HttpReason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        bytes += name + ": " + value + "\r\n";
    if (!reply.contentType.isEmpty())
        bytes += "Content-Type: " + reply.contentType + "\r\n";
    // The length is that of the full body even when the body is left out, as HTTP allows for HEAD.
    bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    if (withBody)
        bytes += reply.body;
    return bytes;
}

} // namespace

PageServer::PageServer(RemoteApi& api, QObject* parent)
    : QAbstractHttpServer(parent)
    , api_(api)
    , budget_(kRequestsPerSecond, kRequestBurst) {
    clock_.start();
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &PageServer::takeWebSockets);
    push_.setSingleShot(true);
    // An interval of 0 fires once the event loop is reached again, so several stateChanged calls
    // within one event end in a single push.
    push_.setInterval(0);
    connect(&push_, &QTimer::timeout, this, [this] { pushState(); });
}

PageServer::~PageServer() {
    // Their disconnected handlers must not run into a list half gone.
    const QList<QWebSocket*> sockets = std::exchange(webSockets_, {});
    for (QWebSocket* socket : sockets) {
        socket->disconnect(this);
        delete socket;
    }
}

bool PageServer::listenAt(const QHostAddress& address, quint16 port, bool network) {
    auto* server = new GuardedTcpServer(network, &openConnections_, kMostConnections,
                                        kLargestRequest, kIdleMs, this);
    // Only a listener that got its port is bound; a failed one is deleted at once, so the next
    // port can be tried afresh.
    if (!server->listen(address, port)) {
        delete server;
        return false;
    }
    bind(server);
    return true;
}

quint16 PageServer::listenOnLoopback(quint16 preferred) {
    // A preferred port of 8080 tries 8080 to 8089, and 65530 stops at 65535. The counter is an int
    // because a quint16 would wrap to 0 after 65535.
    for (int port = preferred;
         preferred != 0 && port <= preferred + kFallbackPorts && port <= 65535; ++port)
        if (listenAt(QHostAddress::LocalHost, quint16(port), false))
            return quint16(port);
    if (!listenAt(QHostAddress::LocalHost, 0, false))
        return 0;
    // Port 0 let the system choose, so the real number is read back from the listener just bound.
    return servers().back()->serverPort();
}

bool PageServer::listenOnNetwork(const QHostAddress& address) {
    // The port comes from the API's served addresses, so these must hold the loopback's port
    // before this is called.
    return listenAt(address, api_.served().port, true);
}

bool PageServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // Counted as handled even if it is shed or refused below: its bytes must not weigh on the next
    // request of the connection.
    if (ConnectionGuard* guard = ConnectionGuard::of(socket))
        guard->requestHandled();
    const bool upgrade = asksUpgrade(request);
    // Shed before anything is looked at: a flood must cost as little as can be.
    RemoteReply reply = budget_.take(clock_.elapsed())
                            ? api_.answer(remoteRequestOf(request, socket, upgrade))
                            : TextReply(429, "too many requests: try again in a moment");
    if (upgrade) {
        if (reply.status == 101 && webSockets_.size() < kMostWebSockets) {
            // The WebSocket side takes the connection from here; it has its own bounds.
            delete ConnectionGuard::of(socket);
            return true;
        }
        // Returning false leads to missingHandler, which gets no reply passed to it and so finds
        // it here. A 101 at this point means that the API agreed but the page limit is reached.
        refusal_ = reply.status == 101 ? TextReply(429, "too many pages open") : reply;
        return false;
    }
    if (reply.status == 429)
        reply.addHeader("Retry-After", "1");
    socket->write(responseBytes(reply, request.method() != QHttpServerRequest::Method::Head));
    return true;
}

// Reached only for a WebSocket request that handleRequest refused.
void PageServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    ConnectionGuard::refuseAndClose(socket,
                                    ClosingResponse(refusal_.status, refusal_.body.trimmed()));
}

void PageServer::takeWebSockets() {
    while (hasPendingWebSocketConnections()) {
        // The list owns the socket from here on; it is deleted after its disconnected signal or in
        // the destructor.
        QWebSocket* socket = nextPendingWebSocketConnection().release();
        socket->setMaxAllowedIncomingMessageSize(kLargestWebSocketMessage);
        socket->setMaxAllowedIncomingFrameSize(kLargestWebSocketMessage);
        webSockets_.append(socket);
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            webSockets_.removeOne(socket);
            // Deleted later, since the socket is still emitting the signal that runs this.
            socket->deleteLater();
        });
        // The socket has to be in the list by now, because pushState sends only to sockets it
        // finds there.
        pushState(socket);
    }
}

void PageServer::stateChanged() {
    // With no page open nothing needs sending; a page that opens later gets the current state from
    // takeWebSockets.
    if (!webSockets_.isEmpty())
        push_.start();
}

// Every open page has had each state it differed from the last; a page just opened gets the
// state as it is.
void PageServer::pushState(QWebSocket* opened) {
    const QByteArray state = api_.stateMessage();
    // If the state changed just as a page opened, the others get it too, and the new page still
    // gets it only once.
    const bool changed = state != lastPushed_;
    lastPushed_ = state;
    for (QWebSocket* socket : std::as_const(webSockets_))
        if (changed || socket == opened)
            socket->sendTextMessage(QString::fromUtf8(state));
}
