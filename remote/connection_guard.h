#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

// The bounds every connection of the page server keeps, watched before the HTTP server reads a
// byte (remote/page_server.h says which). Lives as a child of its socket.
class ConnectionGuard : public QObject {
    Q_OBJECT
public:
    ConnectionGuard(QTcpSocket* socket, bool viaNetwork, qint64 largestRequest, int idleMs);

    bool viaNetwork() const { return viaNetwork_; }
    // A whole request was read: the next one starts with nothing counted.
    void requestHandled();

    static ConnectionGuard* of(QTcpSocket* socket);

    // Answers `response` and closes the connection once it is sent, reading and dropping what the
    // client still sends meanwhile (for a second at most), so that the answer is not lost to a
    // reset of the connection.
    static void refuseAndClose(QTcpSocket* socket, const QByteArray& response);

private:
    void onReadyRead();

    QTcpSocket* socket_;
    bool viaNetwork_;
    qint64 largestRequest_;
    qint64 arrived_ = 0;
    QTimer idle_;
};

// A listener whose every connection gets a ConnectionGuard before the HTTP server sees it, and
// that closes connections at once past `most` open on all listeners sharing `open`.
class GuardedTcpServer : public QTcpServer {
public:
    GuardedTcpServer(bool viaNetwork, int* open, int most, qint64 largestRequest, int idleMs,
                     QObject* parent);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    bool viaNetwork_;
    int* open_;
    int most_;
    qint64 largestRequest_;
    int idleMs_;
};

// The bytes of an HTTP/1.1 response that closes its connection, for refusals written before the
// HTTP server has a request.
QByteArray ClosingResponse(int status, QByteArrayView text);
