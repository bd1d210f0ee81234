/*
 * Counts what a connection sends and ends it when a request grows too large or takes too long,
 * ahead of the HTTP server's reading. GuardedTcpServer gives each admitted socket its guard; the
 * guard adds up arriving bytes until requestHandled resets the sum, and refuseAndClose answers a
 * request past the limit. A guard is a child of its socket, so it is found through the socket and
 * dies with it.
 */
#include "remote/connection_guard.h"

#include "remote/http_status.h"

#include <QTcpSocket>

namespace {

constexpr int kLingerMs = 1000;

} // namespace

ConnectionGuard::ConnectionGuard(QTcpSocket* socket, bool viaNetwork, qint64 largestRequest,
                                 int idleMs)
    : QObject(socket)
    , socket_(socket)
    , viaNetwork_(viaNetwork)
    , largestRequest_(largestRequest) {
    // The socket keeps no more than one request's worth: a larger one cannot grow its buffer.
    socket->setReadBufferSize(largestRequest);
    connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::onReadyRead);
    idle_.setSingleShot(true);
    idle_.setInterval(idleMs);
    // Arriving bytes do not restart this timer, only requestHandled does, so a request that
    // trickles in is cut off too.
    connect(&idle_, &QTimer::timeout, socket, &QTcpSocket::abort);
    idle_.start();
}

ConnectionGuard* ConnectionGuard::of(QTcpSocket* socket) {
    return socket->findChild<ConnectionGuard*>(QString(), Qt::FindDirectChildrenOnly);
}

void ConnectionGuard::requestHandled() {
    arrived_ = 0;
    idle_.start();
}

// Runs before the HTTP server's own reading: the server reads all that is there, so what is
// there now is what the request in progress has grown by.
void ConnectionGuard::onReadyRead() {
    arrived_ += socket_->bytesAvailable();
    // Reaching the limit already refuses, as the socket buffers no more than that at once. With
    // 16384, chunks of 10000 and 7000 add up to 17000 and are refused.
    if (arrived_ < largestRequest_)
        return;
    refuseAndClose(socket_, ClosingResponse(413, "request too large"));
}

void ConnectionGuard::refuseAndClose(QTcpSocket* socket, const QByteArray& response) {
    // Nothing more reaches the HTTP server from this connection.
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    // Inside a transaction the socket keeps read bytes for a rollback; committing lets readAll
    // really drop them.
    if (socket->isTransactionStarted())
        socket->commitTransaction();
    socket->setReadBufferSize(0);
    socket->readAll();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    socket->write(response);
    QTimer::singleShot(kLingerMs, socket, &QTcpSocket::abort);
    // Comes last: onReadyRead calls this from the very guard that is deleted here.
    delete of(socket);
}

GuardedTcpServer::GuardedTcpServer(bool viaNetwork, int* open, int most, qint64 largestRequest,
                                   int idleMs, QObject* parent)
    : QTcpServer(parent)
    , viaNetwork_(viaNetwork)
    , open_(open)
    , most_(most)
    , largestRequest_(largestRequest)
    , idleMs_(idleMs) {}

void GuardedTcpServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (*open_ >= most_) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++*open_;
    connect(socket, &QObject::destroyed, this, [open = open_] { --*open; });
    // Made before the socket is handed on: slots run in the order they were connected, and the
    // guard has to count first.
    new ConnectionGuard(socket, viaNetwork_, largestRequest_, idleMs_);
    addPendingConnection(socket);
}

QByteArray ClosingResponse(int status, QByteArrayView text) {
    const QByteArray body = text.toByteArray() + '\n';
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + HttpReason(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}
