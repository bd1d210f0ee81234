// Arbitrary bytes as a request to the board's page server, after the HTTP server has split it:
// the first line is the method, the second the target (path and query), the third a byte of
// flags (from the network, a WebSocket request), then "name: value" header lines. Beyond not
// crashing, the API's promises are checked: an answer is a status the server knows how to say,
// the board is asked to act only for an answered POST to its own routes, a request from the
// network without the token reaches nothing, and a refused request changes nothing.
#include "remote/board_state.h"
#include "remote/clip_seconds.h"
#include "remote/remote_api.h"

#include <QJsonDocument>
#include <cstdint>
#include <cstdlib>

namespace {

const QByteArray kToken = "0123456789abcdef0123456789abcdef";

int actionsTaken = 0;
BoardState state{3, 25, 1, {{1, "Default", true}, {4, "卡\r\n\"<>", false}}};

RemoteApi& api() {
    static RemoteApi api({[](int n) {
                              if (n < 1 || n > 90)
                                  std::abort();
                              ++actionsTaken;
                          },
                          [] { ++actionsTaken; },
                          [](int p) {
                              if (p < 1 || p > 50)
                                  std::abort();
                              ++actionsTaken;
                          },
                          [](int p) {
                              if (p < 0 || std::size_t(p) >= state.devices.size())
                                  std::abort();
                              ++actionsTaken;
                          },
                          [] { return state; }},
                         {{"/", "text/html", "<html>"}}, "{}");
    return api;
}

RemoteRequest requestOf(const QByteArray& bytes) {
    const QList<QByteArray> lines = bytes.split('\n');
    RemoteRequest request;
    request.method = lines.value(0);
    const QByteArray target = lines.value(1);
    const qsizetype question = target.indexOf('?');
    request.path = question < 0 ? target : target.left(question);
    request.query = question < 0 ? QByteArray() : target.mid(question + 1);
    const QByteArray flags = lines.value(2);
    request.viaNetwork = !flags.isEmpty() && (flags[0] & 1);
    request.upgrade = !flags.isEmpty() && (flags[0] & 2);
    request.bodySize = flags.size() > 1 ? std::uint8_t(flags[1]) * 8 : 0;
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.append(qMakePair(lines[i].left(colon), lines[i].mid(colon + 1)));
    }
    return request;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    ClipSeconds({data, size});

    const bool network = size > 0 && (data[0] & 0x80);
    api().setServed({48460, network ? "192.0.2.1" : "", network ? kToken : ""});
    const RemoteRequest request = requestOf(bytes);
    const int before = actionsTaken;
    const RemoteReply reply = api().answer(request);

    const bool known =
        reply.status == 101 || reply.status == 200 || (reply.status >= 400 && reply.status <= 429);
    const bool acted = actionsTaken != before;
    if (!known || actionsTaken - before > 1)
        std::abort();
    if (acted &&
        (reply.status != 200 || request.method != "POST" || !request.path.startsWith("/api/")))
        std::abort();
    if (acted && request.viaNetwork && !request.query.contains(kToken)) {
        bool carried = false;
        for (const auto& header : request.headers)
            carried |= header.second.contains(kToken);
        if (!carried)
            std::abort();
    }
    if (reply.status == 200 && reply.contentType == "application/json" &&
        QJsonDocument::fromJson(reply.body).isNull())
        std::abort();
    return 0;
}
