/*
 * Calls RemoteApi::answer() directly with requests built by hand, so the rules are tested without
 * sockets. The fixture's request() splits a URL into path and query and the API decides on a
 * status; for an accepted command it calls the RecordingBoard. Most tests are tables that compare
 * the status with the calls recorded, so a refusal must also leave the board untouched. The last
 * two tests cover the comparison of secrets and the making of a pairing token.
 */
#include "remote/pairing_token.h"
#include "remote/remote_api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The hosts below and the origins in the tables spell this port out, so they have to be changed
// along with it.
constexpr quint16 kPort = 48460;
const QByteArray kToken = "0123456789abcdef0123456789abcdef";
const QByteArray kHost = "127.0.0.1:48460";
// An address from a block reserved for documentation. It is just compared as text here; nothing
// connects to it.
const QByteArray kNetworkHost = "192.0.2.7:48460";

// The board behind the API: records what was asked of it.
struct RecordingBoard {
    std::vector<std::string> calls;
    // The device numbers 1, 2 and 5 leave a gap, so the number of the last device differs from its
    // position in the list.
    BoardState state{0, 50, 0, {{1, "Default", true}, {2, "Speakers B", true}, {5, "USB", false}}};

    // The lambdas hold this object's address, so the board must stay where it is for as long as
    // the API may call it. They record and change nothing: the state stays as set above, whatever
    // is asked for.
    BoardActions actions() {
        return {[this](int n) { calls.push_back("play " + std::to_string(n)); },
                [this] { calls.push_back("stop"); },
                [this](int p) { calls.push_back("volume " + std::to_string(p)); },
                [this](int p) { calls.push_back("pick " + std::to_string(p)); },
                [this] { return state; }};
    }
};

class RemoteApiTest : public testing::Test {
protected:
    // Serves one page, with no network address and no token, so the tests start with the loopback
    // side alone.
    RemoteApiTest()
        : api(board.actions(), {{"/", "text/html", "<html>"}}, "{\"buttons\":[]}") {
        api.setServed({kPort, {}, {}});
    }

    // Turns the network side on: an address and token to check requests against, then the pairing
    // data as JSON and as SVG.
    void networkOn() {
        api.setServed({kPort, "192.0.2.7", kToken});
        api.setPairing("{\"address\":\"x\"}", "<svg/>");
    }

    // Builds a request as it would come from the loopback side, with the right Host unless other
    // headers are given. Tests that need a body size, an upgrade or the network side set those
    // fields afterwards.
    static RemoteRequest request(QByteArray method, QByteArray path,
                                 QList<QPair<QByteArray, QByteArray>> headers = {{"Host", kHost}}) {
        RemoteRequest r;
        r.method = std::move(method);
        // Cut at the first question mark: "/api/play/7?token=ab" gives the path "/api/play/7" and
        // the query "token=ab". Without one the query is empty.
        const qsizetype question = path.indexOf('?');
        r.path = question < 0 ? path : path.left(question);
        r.query = question < 0 ? QByteArray() : path.mid(question + 1);
        r.headers = std::move(headers);
        return r;
    }

    RecordingBoard board;
    RemoteApi api;
};

// One row of a table: the request, the status expected and the exact calls the board should have
// received.
struct Call {
    const char* name;
    const char* method;
    const char* path;
    int status;
    std::vector<std::string> calls;
};

TEST_F(RemoteApiTest, EachCallReachesTheBoardAndAnswersTheStateAfterIt) {
    const Call cases[] = {
        {"play first", "POST", "/api/play/1", 200, {"play 1"}},
        {"play last", "POST", "/api/play/90", 200, {"play 90"}},
        {"stop", "POST", "/api/stop", 200, {"stop"}},
        {"volume lowest", "POST", "/api/volume/1", 200, {"volume 1"}},
        {"volume highest", "POST", "/api/volume/50", 200, {"volume 50"}},
        // Device numbers, not list positions: card 5 is the third item.
        {"device by number", "POST", "/api/device/5", 200, {"pick 2"}},
        {"device first", "POST", "/api/device/1", 200, {"pick 0"}},
        {"state", "GET", "/api/state", 200, {}},
        {"state head", "HEAD", "/api/state", 200, {}},
        {"page", "GET", "/", 200, {}},
    };
    for (const Call& c : cases) {
        // Cleared for each row, so that a row is compared with its own calls alone.
        board.calls.clear();
        const RemoteReply reply = api.answer(request(c.method, c.path));
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(board.calls, c.calls) << c.name;
    }
    // The board ignores the 25, so a reply that merely echoed the request would fail here. The
    // device comes back as 1, the number of the first item, and not as its position 0.
    const RemoteReply state = api.answer(request("POST", "/api/volume/25"));
    const QJsonObject json = QJsonDocument::fromJson(state.body).object();
    EXPECT_EQ(json["volume"].toInt(), 50) << "the state as the board reports it, not as asked";
    EXPECT_EQ(json["device"].toInt(), 1);
    EXPECT_EQ(json["devices"].toArray().size(), 3);
}

TEST_F(RemoteApiTest, BadNumbersAndWrongMethodsAreRefusedAndNothingIsDone) {
    // Text that does not read as a plain number gives 400, and so does a volume outside 1 to 50. A
    // proper number that names no button or listed device gives 404. The huge button is 2^32 + 7,
    // which would turn into button 7 if it were cut to 32 bits.
    const Call cases[] = {
        {"button 0", "POST", "/api/play/0", 404, {}},
        {"button 91", "POST", "/api/play/91", 404, {}},
        {"button -1", "POST", "/api/play/-1", 400, {}},
        {"button text", "POST", "/api/play/seven", 400, {}},
        {"button empty", "POST", "/api/play/", 400, {}},
        {"button with blank", "POST", "/api/play/%207", 400, {}},
        {"button plus", "POST", "/api/play/+7", 400, {}},
        {"button huge", "POST", "/api/play/4294967303", 400, {}},
        {"button fraction", "POST", "/api/play/7.0", 400, {}},
        {"button trailing slash", "POST", "/api/play/7/", 400, {}},
        {"volume 0", "POST", "/api/volume/0", 400, {}},
        {"volume 51", "POST", "/api/volume/51", 400, {}},
        {"volume text", "POST", "/api/volume/loud", 400, {}},
        {"device 0", "POST", "/api/device/0", 404, {}},
        {"device not listed", "POST", "/api/device/3", 404, {}},
        {"play by GET", "GET", "/api/play/7", 405, {}},
        {"stop by GET", "GET", "/api/stop", 405, {}},
        {"state by POST", "POST", "/api/state", 405, {}},
        {"page by POST", "POST", "/", 405, {}},
        {"events without upgrade", "GET", "/api/events", 426, {}},
        {"unknown path", "GET", "/etc/passwd", 404, {}},
        {"path climbing", "GET", "/../page.js", 404, {}},
        {"pairing while the network is off", "GET", "/api/pairing", 404, {}},
    };
    for (const Call& c : cases) {
        board.calls.clear();
        EXPECT_EQ(api.answer(request(c.method, c.path)).status, c.status) << c.name;
        EXPECT_TRUE(board.calls.empty()) << c.name;
    }
}

TEST_F(RemoteApiTest, OnlyRequestsAddressedToTheBoardFromItsOwnPageAreAnswered) {
    struct Case {
        const char* name;
        QList<QPair<QByteArray, QByteArray>> headers;
        int status;
    };
    // A missing Origin or Sec-Fetch-Site is accepted, as command-line tools send neither, but a
    // Host is required. A missing or doubled Host, or a doubled Origin, gives 400; one that does
    // not match gives 403. Case does not matter in the Host's name or value. "same-site" is
    // refused because a page on another port of the same machine counts as same-site.
    const Case cases[] = {
        {"curl", {{"Host", kHost}}, 200},
        {"by name", {{"host", "LOCALHOST:48460"}}, 200},
        {"own page", {{"Host", kHost}, {"Origin", "http://127.0.0.1:48460"}}, 200},
        {"own page by name", {{"Host", kHost}, {"Origin", "http://localhost:48460"}}, 200},
        {"same origin fetch", {{"Host", kHost}, {"Sec-Fetch-Site", "same-origin"}}, 200},
        {"typed address", {{"Host", kHost}, {"Sec-Fetch-Site", "none"}}, 200},
        {"no Host", {}, 400},
        {"two Hosts", {{"Host", kHost}, {"Host", kHost}}, 400},
        {"rebinding name", {{"Host", "evil.example:48460"}}, 403},
        {"another port", {{"Host", "127.0.0.1:48461"}}, 403},
        {"no port", {{"Host", "127.0.0.1"}}, 403},
        {"host with path", {{"Host", "127.0.0.1:48460/x"}}, 403},
        {"foreign origin", {{"Host", kHost}, {"Origin", "http://evil.example"}}, 403},
        {"opaque origin", {{"Host", kHost}, {"Origin", "null"}}, 403},
        {"secure scheme", {{"Host", kHost}, {"Origin", "https://127.0.0.1:48460"}}, 403},
        {"origin of another port", {{"Host", kHost}, {"Origin", "http://127.0.0.1:8080"}}, 403},
        {"two origins",
         {{"Host", kHost}, {"Origin", "http://127.0.0.1:48460"}, {"Origin", "x"}},
         400},
        {"cross-site fetch", {{"Host", kHost}, {"Sec-Fetch-Site", "cross-site"}}, 403},
        {"same-site fetch", {{"Host", kHost}, {"Sec-Fetch-Site", "same-site"}}, 403},
    };
    for (const Case& c : cases) {
        board.calls.clear();
        EXPECT_EQ(api.answer(request("POST", "/api/play/7", c.headers)).status, c.status) << c.name;
        // An accepted request presses the button exactly once; a refused one must not reach the
        // board even if its status is right.
        EXPECT_EQ(board.calls.size(), c.status == 200 ? 1u : 0u) << c.name;
    }
}

TEST_F(RemoteApiTest, FromTheNetworkOnlyTheTokenOpensTheBoard) {
    networkOn();
    struct Case {
        const char* name;
        const char* path;
        QList<QPair<QByteArray, QByteArray>> headers;
        int status;
    };
    const QByteArray bearer = "Bearer " + kToken;
    // The token is accepted from the query, a bearer header or a cookie, and it must match in
    // full: 16 or 33 characters fail against 32. A missing or wrong token gives 401. The right
    // token does not stand in for the other checks, so a Host or Origin that does not fit still
    // gives 403.
    const Case cases[] = {
        {"no token", "/api/play/7", {{"Host", kNetworkHost}}, 401},
        {"wrong token",
         "/api/play/7?token=0123456789abcdef0123456789abcdee",
         {{"Host", kNetworkHost}},
         401},
        {"token cut short", "/api/play/7?token=0123456789abcdef", {{"Host", kNetworkHost}}, 401},
        {"token too long",
         "/api/play/7?token=0123456789abcdef0123456789abcdef0",
         {{"Host", kNetworkHost}},
         401},
        {"empty token", "/api/play/7?token=", {{"Host", kNetworkHost}}, 401},
        {"token in query",
         "/api/play/7?token=0123456789abcdef0123456789abcdef",
         {{"Host", kNetworkHost}},
         200},
        {"bearer token", "/api/play/7", {{"Host", kNetworkHost}, {"Authorization", bearer}}, 200},
        {"token cookie",
         "/api/play/7",
         {{"Host", kNetworkHost}, {"Cookie", "a=b; soundboard_token=" + kToken}},
         200},
        {"loopback Host on the network",
         "/api/play/7?token=0123456789abcdef0123456789abcdef",
         {{"Host", kHost}},
         403},
        {"foreign origin with token",
         "/api/play/7?token=0123456789abcdef0123456789abcdef",
         {{"Host", kNetworkHost}, {"Origin", "http://evil.example"}},
         403},
        {"page's origin with token",
         "/api/play/7",
         {{"Host", kNetworkHost}, {"Origin", "http://192.0.2.7:48460"}, {"Authorization", bearer}},
         200},
    };
    for (const Case& c : cases) {
        board.calls.clear();
        RemoteRequest r = request("POST", c.path, c.headers);
        // Marks the side the request came in on. It is a field of its own and not worked out from
        // the Host, which the sender chooses; the row with the loopback Host depends on that.
        r.viaNetwork = true;
        EXPECT_EQ(api.answer(r).status, c.status) << c.name;
        EXPECT_EQ(board.calls.size(), c.status == 200 ? 1u : 0u) << c.name;
    }
}

TEST_F(RemoteApiTest, ThePairingIsShownOnTheLoopbackOnlyAndThePhoneKeepsItsToken) {
    networkOn();
    EXPECT_EQ(api.answer(request("GET", "/api/pairing")).status, 200);
    EXPECT_EQ(api.answer(request("GET", "/api/pairing.svg")).contentType, "image/svg+xml");

    // Carries the correct token, so the 404 below comes from the side it arrives on and not from a
    // failed login.
    RemoteRequest fromPhone = request("GET", "/api/pairing", {{"Host", kNetworkHost}});
    fromPhone.viaNetwork = true;
    fromPhone.query = "token=" + kToken;
    EXPECT_EQ(api.answer(fromPhone).status, 404);

    // The same request again, token still in the query, now for the page itself.
    fromPhone.path = "/";
    const RemoteReply page = api.answer(fromPhone);
    ASSERT_EQ(page.status, 200);
    // Set when one Set-Cookie header meets all the conditions. The semicolon after the token makes
    // sure that the value ends there. HttpOnly keeps page scripts from reading the cookie, and
    // SameSite=Strict keeps browsers from sending it with requests that other sites start.
    bool cookie = false;
    for (const auto& [name, value] : page.headers)
        cookie |= name == "Set-Cookie" && value.startsWith("soundboard_token=" + kToken + ";") &&
                  value.contains("HttpOnly") && value.contains("SameSite=Strict");
    EXPECT_TRUE(cookie);
}

TEST_F(RemoteApiTest, ANetworkRequestWhileTheNetworkIsOffIsRefused) {
    // networkOn() is not called here, so there is no token that could be right; the answer is 403
    // and not the 401 of a missing token.
    RemoteRequest r = request("POST", "/api/play/7", {{"Host", kNetworkHost}});
    r.viaNetwork = true;
    EXPECT_EQ(api.answer(r).status, 403);
    EXPECT_TRUE(board.calls.empty());
}

TEST_F(RemoteApiTest, BodiesAndWebSocketsAreBounded) {
    RemoteRequest large = request("POST", "/api/play/7");
    // The size is set without building a body. The bound is inclusive: kLargestBody passes and one
    // byte more is refused.
    large.bodySize = kLargestBody + 1;
    EXPECT_EQ(api.answer(large).status, 413);
    large.bodySize = kLargestBody;
    EXPECT_EQ(api.answer(large).status, 200);

    RemoteRequest upgrade = request("GET", "/api/events");
    // With the flag set, the path that otherwise answers 426 gives 101. The foreign Origin is then
    // added to this same request, so it is the one difference behind the 403.
    upgrade.upgrade = true;
    EXPECT_EQ(api.answer(upgrade).status, 101);
    upgrade.headers.append(qMakePair(QByteArray("Origin"), QByteArray("http://evil.example")));
    EXPECT_EQ(api.answer(upgrade).status, 403);

    // The accepted request of kLargestBody bytes above has left a press in the list, which would
    // spoil the check at the end.
    board.calls.clear();
    RemoteRequest playing = request("POST", "/api/play/7");
    playing.upgrade = true;
    EXPECT_EQ(api.answer(playing).status, 400) << "a WebSocket request plays nothing";
    EXPECT_TRUE(board.calls.empty());
}

TEST_F(RemoteApiTest, EveryAnswerKeepsBrowsersFromCachingOrSniffingIt) {
    // A page, an API answer and an unknown path, so that an error reply is held to the same
    // headers as a successful one.
    for (const char* path : {"/", "/api/state", "/nothing"}) {
        const RemoteReply reply = api.answer(request("GET", path));
        QList<QByteArray> names;
        for (const auto& header : reply.headers)
            names.append(header.first);
        EXPECT_TRUE(names.contains("Cache-Control")) << path;
        EXPECT_TRUE(names.contains("X-Content-Type-Options")) << path;
    }
    const RemoteReply page = api.answer(request("GET", "/"));
    // Both sources must stand in one policy header. The WebSocket address in it includes the port
    // passed to setServed().
    bool policy = false;
    for (const auto& [name, value] : page.headers)
        policy |= name == "Content-Security-Policy" && value.contains("script-src 'self'") &&
                  value.contains("connect-src 'self' ws://127.0.0.1:48460");
    EXPECT_TRUE(policy);
}

TEST(SameSecret, IsTrueOnlyForTheWholeSecret) {
    struct Case {
        const char* given;
        const char* secret;
        bool same;
    };
    // Covers a changed last character, a prefix and an extension. "abcdabcd" would pass a
    // comparison that started again at the secret's beginning when it ran out. Two empty strings
    // do not match either, so an unset secret is not met by an empty one.
    const Case cases[] = {
        {"abcd", "abcd", true},      {"abce", "abcd", false}, {"abc", "abcd", false},
        {"abcda", "abcd", false},    {"", "abcd", false},     {"", "", false},
        {"abcdabcd", "abcd", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SameSecret(c.given, c.secret), c.same) << c.given << " / " << c.secret;
}

TEST(PairingToken, IsNewAtEachStartAndHex) {
    const QByteArray a = NewPairingToken();
    // 32 hex digits stand for 16 bytes. A second token made in the same process must differ, so
    // the value cannot be one fixed at the start.
    EXPECT_EQ(a.size(), 32);
    EXPECT_EQ(a.toLower(), a);
    EXPECT_FALSE(QByteArray::fromHex(a).isEmpty());
    EXPECT_NE(a, NewPairingToken());
}

} // namespace
