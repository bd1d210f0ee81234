/*
 * Runs a PageServer and its RemoteApi against client sockets in the same process. A request goes
 * from the socket through the server to the API, which calls the board actions made by the
 * fixture; these record the call, change the state and tell the server, which pushes the state to
 * open WebSockets. The tests compare the answers, the recorded calls and the pushed messages.
 * Waiting is done with qWaitFor, which keeps Qt's event loop running, up to a shared deadline.
 */
#include "remote/page_server.h"
#include "remote/remote_api.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// The page server over real sockets on the loopback: what reaches the board, what is answered,
// what is pushed, and the bounds a connection keeps.

namespace {

constexpr int kDeadlineMs = 30000;
const QByteArray kToken = "00112233445566778899aabbccddeeff";

class PageServerTest : public testing::Test {
protected:
    PageServerTest()
        : api(actions(), {{"/", "text/html", "<html>"}}, "{}")
        , server(api) {
        // Port 0 lets the system choose a free port. The API is told the port afterwards, because
        // it is known only once the server listens and the Host header of a request is checked
        // against it.
        port = server.listenOnLoopback(0);
        api.setServed({port, {}, {}});
    }

    // A board made of lambdas that hold the fixture's address. Only the volume action changes the
    // state; the others just leave a record.
    BoardActions actions() {
        return {[this](int n) { record("play " + std::to_string(n)); }, [this] { record("stop"); },
                [this](int p) {
                    // The state is set before record(), since record() announces the change and
                    // the page must be sent the new volume.
                    state.volume = p;
                    record("volume " + std::to_string(p));
                },
                [this](int p) { record("pick " + std::to_string(p)); }, [this] { return state; }};
    }
    void record(std::string call) {
        calls.push_back(std::move(call));
        // Announced after each recorded action, even one that left the state as it was; holding
        // back repeats is left to the server.
        server.stateChanged();
    }

    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(port); }

    // Sends `raw` on a new connection and gives all that comes back until the server closes it
    // or one whole answer is there.
    QByteArray exchange(const QByteArray& raw,
                        const QHostAddress& address = QHostAddress::LocalHost) {
        QTcpSocket client;
        client.connectToHost(address, port);
        // Written before the connection stands: QTcpSocket keeps the bytes and sends them once it
        // is connected.
        client.write(raw);
        QByteArray answer;
        QTest::qWaitFor(
            [&] {
                answer += client.readAll();
                return client.state() == QAbstractSocket::UnconnectedState || whole(answer);
            },
            kDeadlineMs);
        // A last read picks up bytes that arrived together with the close. On a timeout the caller
        // gets whatever had come by then, possibly nothing.
        return answer + client.readAll();
    }

    // True once the blank line and as many body bytes as Content-Length names have arrived. With
    // the blank line at 100 and a length of 2, that takes 100 + 4 + 2 = 106 bytes. Without a
    // Content-Length it stays false, and exchange() then waits for the server to close.
    static bool whole(const QByteArray& answer) {
        const qsizetype end = answer.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const qsizetype at = answer.indexOf("Content-Length: ");
        return at >= 0 &&
               answer.size() >= end + 4 + answer.mid(at + 16).split('\r').front().toInt();
    }

    // The status is the three characters after "HTTP/1.1 ", which is nine long. An empty answer
    // gives 0, which no test expects.
    static int statusOf(const QByteArray& answer) { return answer.mid(9, 3).toInt(); }

    // Builds a POST with an empty body. Whatever is passed as `extra` goes between the other
    // headers, so it has to end each of its lines with CR LF.
    QByteArray post(const QByteArray& path, const QByteArray& extra = {}) {
        return "POST " + path + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra +
               "Content-Length: 0\r\n\r\n";
    }

    BoardState state{0, 50, 0, {{1, "Default", true}}};
    std::vector<std::string> calls;
    // The server refers to the API, so the API is declared first and destroyed last.
    RemoteApi api;
    PageServer server;
    quint16 port = 0;
};

TEST_F(PageServerTest, TakesTheNextPortWhenThePreferredOneIsTaken) {
    QTcpServer squatter;
    // Holds a port that the system chose, so it is certain to be taken when the second server asks
    // for it.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    RemoteApi other(actions(), {}, "{}");
    PageServer second(other);
    const quint16 taken = squatter.serverPort();
    const quint16 got = second.listenOnLoopback(taken);
    EXPECT_NE(got, 0);
    EXPECT_NE(got, taken);
}

TEST_F(PageServerTest, AnswersOnKeptConnectionsAndEachPressReachesTheBoardOnce) {
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    // Button 7 comes twice, to show that a repeated press is not taken for a duplicate. The three
    // requests share one connection, and each answer is read whole before the next request is
    // written.
    for (int button : {7, 8, 7}) {
        client.write(post("/api/play/" + QByteArray::number(button)));
        QByteArray answer;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return whole(answer += client.readAll()); }, kDeadlineMs));
        EXPECT_EQ(statusOf(answer), 200);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"play 7", "play 8", "play 7"}));
}

TEST_F(PageServerTest, PushesTheStateToOpenPagesAtEachChangeOnce) {
    QWebSocket page;
    std::vector<QJsonObject> messages;
    QObject::connect(&page, &QWebSocket::textMessageReceived, [&](const QString& text) {
        messages.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    page.open(QUrl("ws://" + host() + "/api/events"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() == 1; }, kDeadlineMs))
        << "the state as it is, at once";
    EXPECT_EQ(messages[0]["volume"].toInt(), 50);

    // exchange() returns with the HTTP answer; the push travels on another connection and is
    // waited for on its own.
    exchange(post("/api/volume/20"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() == 2; }, kDeadlineMs));
    EXPECT_EQ(messages[1]["volume"].toInt(), 20);

    // A change that changes nothing is not sent again.
    exchange(post("/api/volume/20"));
    // Sent after the repeated 20 so that there is something to wait for. Had the repeat been
    // pushed, it would be the third message with volume 20, and the check for 21 would fail.
    exchange(post("/api/volume/21"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() >= 3; }, kDeadlineMs));
    EXPECT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2]["volume"].toInt(), 21);
    EXPECT_EQ(server.openWebSockets(), 1);
}

TEST_F(PageServerTest, AWebSocketFromAForeignPageIsRefused) {
    QWebSocket page;
    bool received = false;
    QObject::connect(&page, &QWebSocket::textMessageReceived, [&] { received = true; });
    QNetworkRequest request(QUrl("ws://" + host() + "/api/events"));
    request.setRawHeader("Origin", "http://evil.example");
    page.open(request);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state() == QAbstractSocket::UnconnectedState; },
                                kDeadlineMs));
    EXPECT_FALSE(received);
    EXPECT_EQ(server.openWebSockets(), 0);

    // The same upgrade as raw bytes, this time with a foreign Host and no Origin. Going through
    // exchange() lets the test read the status code itself.
    const QByteArray upgrade =
        "GET /api/events HTTP/1.1\r\nHost: evil.example:" + QByteArray::number(port) +
        "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: "
        "dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    EXPECT_EQ(statusOf(exchange(upgrade)), 403);
    EXPECT_TRUE(calls.empty());
}

TEST_F(PageServerTest, TooLargeRequestsAreAnswered413AndClosedAndPlayNothing) {
    struct Case {
        const char* name;
        QByteArray raw;
    };
    // The filler alone is kLargestRequest bytes long, so the header and the request line that hold
    // it go past that bound whatever else they contain.
    const QByteArray filler(PageServer::kLargestRequest, 'a');
    const Case cases[] = {
        {"a header", "POST /api/play/7 HTTP/1.1\r\nHost: " + host() + "\r\nX-Filler: " + filler +
                         "\r\nContent-Length: 0\r\n\r\n"},
        {"a body", "POST /api/play/7 HTTP/1.1\r\nHost: " + host() +
                       "\r\nContent-Length: 100000\r\n\r\n" + QByteArray(100000, 'b')},
        {"a request line", "GET /" + filler + " HTTP/1.1\r\n\r\n"},
        {"a body within the socket's bound", "POST /api/play/7 HTTP/1.1\r\nHost: " + host() +
                                                 "\r\nContent-Length: 2000\r\n\r\n" +
                                                 QByteArray(2000, 'b')},
    };
    for (const Case& c : cases) {
        const QByteArray answer = exchange(c.raw);
        EXPECT_EQ(statusOf(answer), 413) << c.name;
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(PageServerTest, AFloodIsShedAndEveryRequestIsAnswered) {
    // Twenty-five requests at once on each of forty connections: more than a burst.
    constexpr int kConnections = 40, kEach = 25;
    // 40 * 25 is 1000 requests. Should the burst be raised to 500 or more, this stops the build
    // instead of leaving a test that sheds too little to prove anything.
    static_assert(kConnections * kEach > 2 * PageServer::kRequestBurst);
    const int sent = kConnections * kEach;
    QByteArray requests;
    for (int i = 0; i < kEach; ++i)
        requests += post("/api/play/3");
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < kConnections; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, port);
        clients.back()->write(requests);
    }
    QByteArray answers;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& client : clients)
                answers += client->readAll();
            // A shed request gets an answer too, so the count of status lines must reach the
            // number sent.
            return answers.count("HTTP/1.1 ") == sent;
        },
        kDeadlineMs));
    const int answered = int(answers.count("HTTP/1.1 200"));
    const int shed = int(answers.count("HTTP/1.1 429"));
    EXPECT_EQ(answered + shed, sent);
    EXPECT_GT(shed, 0);
    EXPECT_GE(answered, PageServer::kRequestBurst);
    // Each 200 stands for one recorded press, so a request answered 429 must have left no call
    // behind.
    EXPECT_EQ(int(calls.size()), answered) << "a shed request reaches nothing of the board";
}

TEST_F(PageServerTest, ConnectionsPastTheMostOpenAreClosedAtOnce) {
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < PageServer::kMostConnections + 4; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    // Counts the sockets that have no connection, adding 1 for each. One that is still connecting
    // is in another state and is not counted.
    const auto closed = [&] {
        int n = 0;
        for (const auto& client : clients)
            n += client->state() == QAbstractSocket::UnconnectedState;
        return n;
    };
    // Four clients were opened beyond kMostConnections, so four are to be closed while the others
    // stay open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed() == 4; }, kDeadlineMs));
    clients.clear();
    // Room again once the server has seen them go.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return statusOf(exchange(post("/api/stop"))) == 200; }, kDeadlineMs));
}

TEST_F(PageServerTest, TheNetworkSideAnswersOnlyWithTheToken) {
    // A second loopback address plays the part of the network, so the test needs no real network
    // interface. The server listens on it with the same port number, and the API must know this
    // address and the token to accept requests there.
    const QHostAddress network("127.0.0.2");
    api.setServed({port, "127.0.0.2", kToken});
    ASSERT_TRUE(server.listenOnNetwork(network));
    const QByteArray networkHost = "Host: 127.0.0.2:" + QByteArray::number(port) + "\r\n";
    // Sends a POST to the network side and gives the status. `extra` holds whole header lines,
    // such as an Authorization line.
    const auto ask = [&](const QByteArray& path, const QByteArray& extra) {
        return statusOf(exchange("POST " + path + " HTTP/1.1\r\n" + networkHost + extra +
                                     "Content-Length: 0\r\n\r\n",
                                 network));
    };
    EXPECT_EQ(ask("/api/play/7", {}), 401);
    // As long as the right token and different in the last character alone.
    EXPECT_EQ(ask("/api/play/7?token=00112233445566778899aabbccddeefe", {}), 401);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ask("/api/play/7?token=" + kToken, {}), 200);
    EXPECT_EQ(ask("/api/stop", "Authorization: Bearer " + kToken + "\r\n"), 200);
    EXPECT_EQ(calls, (std::vector<std::string>{"play 7", "stop"}));
    // The loopback side still needs none.
    EXPECT_EQ(statusOf(exchange(post("/api/stop"))), 200);
}

} // namespace
