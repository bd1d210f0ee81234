/*
 * Decides what each request to the board gets: a refusal, a page file, a JSON message or the
 * result of a command. answer first runs refusalOf, which checks where the request came from and
 * what it carries, and only a request that passes reaches route, which matches the path and calls
 * the board's actions. Nothing here touches a socket: the reply is returned as a value, and a 101
 * merely tells the caller that a WebSocket may open. route relies on the checks before it, so it
 * must not be called on its own.
 */
#include "remote/remote_api.h"

#include "remote/pairing_token.h"

#include <QUrlQuery>
#include <optional>

namespace {

constexpr int kButtons = 90;
constexpr int kLowestVolume = 1;
constexpr int kHighestVolume = 50;
constexpr QByteArrayView kTokenCookie = "soundboard_token";

// A number of the API is one to three plain decimal digits: no sign, no blank, no other form.
std::optional<int> plainNumber(QByteArrayView text) {
    // Three digits keep the value within 0 to 999, so it cannot overflow; the callers check the
    // narrower ranges. Leading zeros pass: "007" is 7.
    if (text.isEmpty() || text.size() > 3)
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // "42" gives 4, then 4 * 10 + 2.
        value = value * 10 + (c - '0');
    }
    return value;
}

// Every value of the header `name`; a request may repeat a header.
QList<QByteArray> headerValues(const RemoteRequest& request, QByteArrayView name) {
    QList<QByteArray> values;
    for (const auto& [key, value] : request.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            values.append(value.trimmed());
    return values;
}

// The token a request carries: in the query (the address of the QR code), in the cookie the page
// set when it was opened with it, or as a bearer token (scripts).
QByteArray tokenOf(const RemoteRequest& request) {
    // The first source present decides: a wrong token in the query is not made good by a right one
    // in the cookie.
    const QUrlQuery query(QString::fromLatin1(request.query));
    if (query.hasQueryItem(QStringLiteral("token")))
        return query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toLatin1();
    for (const QByteArray& value : headerValues(request, "authorization"))
        if (value.startsWith("Bearer "))
            return value.mid(7).trimmed();
    for (const QByteArray& cookies : headerValues(request, "cookie"))
        for (const QByteArray& cookie : cookies.split(';')) {
            // "a=1; soundboard_token=abc" splits into two pairs, the second with a leading blank,
            // hence the trim.
            const QByteArray pair = cookie.trimmed();
            // The '=' must follow the name directly, or a cookie named "soundboard_token2" would
            // pass for this one.
            if (pair.startsWith(kTokenCookie) && pair.mid(kTokenCookie.size()).startsWith('='))
                return pair.mid(kTokenCookie.size() + 1);
        }
    return {};
}

bool tokenInQuery(const RemoteRequest& request) {
    return QUrlQuery(QString::fromLatin1(request.query)).hasQueryItem(QStringLiteral("token"));
}

QByteArray portText(quint16 port) {
    return QByteArray::number(port);
}

// The Host values this listener answers: its own address and port, the loopback also by the name
// "localhost", which only ever means this machine.
QList<QByteArray> ownHosts(const ServedAddresses& served, bool viaNetwork) {
    const QByteArray port = ':' + portText(served.port);
    if (viaNetwork)
        return {served.networkAddress + port};
    return {"127.0.0.1" + port, "localhost" + port};
}

bool isOwnHost(const QByteArray& host, const QList<QByteArray>& own) {
    // Host names do not depend on case, so "LocalHost:8080" is accepted as well.
    for (const QByteArray& candidate : own)
        if (host.compare(candidate, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

RemoteReply methodNotAllowed(QByteArray allowed) {
    RemoteReply reply = TextReply(405, "method not allowed");
    // HTTP requires a 405 to name the methods that are allowed.
    reply.addHeader("Allow", allowed);
    return reply;
}

} // namespace

RemoteReply TextReply(int status, QByteArrayView text) {
    return {status, "text/plain; charset=utf-8", text.toByteArray() + '\n', {}};
}

RemoteApi::RemoteApi(BoardActions actions, std::vector<PageFile> page, QByteArray buttonsMessage)
    : actions_(std::move(actions))
    , page_(std::move(page))
    , buttonsMessage_(std::move(buttonsMessage)) {}

// Message and picture are replaced together; while the message is empty, route answers 404 for
// both.
void RemoteApi::setPairing(QByteArray message, QByteArray picture) {
    pairingMessage_ = std::move(message);
    pairingPicture_ = std::move(picture);
}

RemoteReply RemoteApi::answer(const RemoteRequest& request) const {
    RemoteReply reply = refusalOf(request);
    // Status 0 is the mark of refusalOf for "go on" and never leaves this function, since route
    // sets a real status on each path.
    if (reply.status == 0)
        reply = route(request);
    // Added after both branches, so that refusals carry these headers too.
    reply.addHeader("Cache-Control", "no-store");
    reply.addHeader("X-Content-Type-Options", "nosniff");
    reply.addHeader("Referrer-Policy", "no-referrer");
    return reply;
}

// Status 0 when nothing stands against the request.
RemoteReply RemoteApi::refusalOf(const RemoteRequest& request) const {
    const QList<QByteArray> hosts = headerValues(request, "host");
    const QList<QByteArray> origins = headerValues(request, "origin");
    // Exactly one Host is needed here, because the code below and the security policy in route
    // take the first one without asking again.
    if (hosts.size() != 1 || origins.size() > 1)
        return TextReply(400, "one Host header, and at most one Origin");
    // Checked before ownHosts, which would otherwise build a host out of an empty address and the
    // port.
    if (request.viaNetwork && served_.networkAddress.isEmpty())
        return TextReply(403, "the network is off");
    const QList<QByteArray> own = ownHosts(served_, request.viaNetwork);
    if (!isOwnHost(hosts.front(), own))
        return TextReply(403, "this server answers only requests addressed to itself");
    if (!origins.isEmpty() &&
        !isOwnHost(origins.front().startsWith("http://") ? origins.front().mid(7) : QByteArray(),
                   own))
        return TextReply(403, "only the board's own page may ask this");
    // Browsers say here how a request came about: "none" is an address the user opened directly.
    // Clients that do not send the header pass.
    for (const QByteArray& site : headerValues(request, "sec-fetch-site"))
        if (site != "same-origin" && site != "none")
            return TextReply(403, "only the board's own page may ask this");
    // Only the network side needs the token; SameSecret turns down an empty one, so a token that
    // was not set admits nobody.
    if (request.viaNetwork && !SameSecret(tokenOf(request), served_.token))
        return TextReply(401, "pairing token missing or wrong: scan the code the board shows");
    if (request.upgrade && request.path != "/api/events")
        return TextReply(400, "only /api/events is a WebSocket");
    if (request.bodySize > kLargestBody)
        return TextReply(413, "request body too large");
    return {0, {}, {}, {}};
}

RemoteReply RemoteApi::route(const RemoteRequest& request) const {
    const QByteArrayView path = request.path;
    // HEAD takes the way of GET and gets the same reply; PageServer leaves the body out when it
    // writes.
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";

    // Page files are matched by their exact path and come before the API's paths.
    for (const PageFile& file : page_) {
        if (path != file.path)
            continue;
        if (!get)
            return methodNotAllowed("GET, HEAD");
        RemoteReply reply{200, file.contentType.toByteArray(), file.bytes.toByteArray(), {}};
        // Scripts from the board's own files only; the page talks only to this server.
        reply.addHeader("Content-Security-Policy",
                        "default-src 'none'; script-src 'self'; style-src 'self'; "
                        "img-src 'self'; connect-src 'self' ws://" +
                            headerValues(request, "host").front() +
                            "; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
        // A phone opened with the QR code's address keeps the token for the page's own calls.
        if (request.viaNetwork && tokenInQuery(request))
            reply.addHeader("Set-Cookie", kTokenCookie.toByteArray() + '=' + served_.token +
                                              "; Path=/; HttpOnly; SameSite=Strict");
        return reply;
    }

    if (path == "/api/state" || path == "/api/buttons") {
        if (!get)
            return methodNotAllowed("GET, HEAD");
        return path == "/api/state" ? stateReply()
                                    : RemoteReply{200, "application/json", buttonsMessage_, {}};
    }
    if (path == "/api/pairing" || path == "/api/pairing.svg") {
        // The network side gets the same answer as for an unknown path, whatever the method, so
        // pairing data is given out on the loopback alone.
        if (request.viaNetwork || pairingMessage_.isEmpty())
            return TextReply(404, "not found");
        if (!get)
            return methodNotAllowed("GET, HEAD");
        return path == "/api/pairing" ? RemoteReply{200, "application/json", pairingMessage_, {}}
                                      : RemoteReply{200, "image/svg+xml", pairingPicture_, {}};
    }
    if (path == "/api/events") {
        if (!get)
            return methodNotAllowed("GET");
        if (!request.upgrade)
            return TextReply(426, "a WebSocket: ask with Upgrade: websocket");
        // Only a go-ahead: PageServer may still refuse when too many pages are open, and it never
        // writes this reply out itself.
        return {101, {}, {}, {}};
    }
    if (path == "/api/stop") {
        if (!post)
            return methodNotAllowed("POST");
        actions_.stop();
        // The state is read after the action, so the reply reflects what the call has changed by
        // then.
        return stateReply();
    }

    struct Command {
        QByteArrayView prefix;
        const char* noSuch;
    };
    // Each command is a prefix with a number behind it: "/api/play/7" leaves "7" and plays button
    // 7, while "/api/play/" leaves nothing and gets 400.
    for (const Command command : {Command{"/api/play/", "no such button: 1 to 90"},
                                  Command{"/api/volume/", "volume runs from 1 to 50"},
                                  Command{"/api/device/", "no such device in the chooser"}}) {
        if (!path.startsWith(command.prefix))
            continue;
        if (!post)
            return methodNotAllowed("POST");
        // The prefix was found above, so cutting off its length stays within the path.
        const std::optional<int> number = plainNumber(path.sliced(command.prefix.size()));
        if (!number)
            return TextReply(400, "expected a plain decimal number");
        if (command.prefix == "/api/play/") {
            // plainNumber lets 0 and 91 to 999 through, so the range is checked before the board
            // is called.
            if (*number < 1 || *number > kButtons)
                return TextReply(404, command.noSuch);
            actions_.play(*number);
        } else if (command.prefix == "/api/volume/") {
            if (*number < kLowestVolume || *number > kHighestVolume)
                return TextReply(400, command.noSuch);
            actions_.setVolume(*number);
        } else {
            // The request names a device by its number, but pickDevice takes its position in the
            // list. With devices numbered 2 and 5, a request for 5 picks position 1. The list is
            // fetched anew for each request, so the position fits the devices as they are now.
            const BoardState state = actions_.state();
            std::optional<int> position;
            for (std::size_t i = 0; i < state.devices.size(); ++i)
                if (state.devices[i].number == *number)
                    position = int(i);
            if (!position)
                return TextReply(404, command.noSuch);
            actions_.pickDevice(*position);
        }
        return stateReply();
    }
    return TextReply(404, "not found");
}

RemoteReply RemoteApi::stateReply() const {
    return {200, "application/json", stateMessage(), {}};
}
