#pragma once

#include "remote/board_state.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <functional>
#include <vector>

// The board's page and its API, as answers to requests: which requests are the board's own and
// what each one does. No sockets here; the server (remote/page_server.h) hands every request in
// and writes the answer out.
//
//   GET  /                 the page; GET /page.css, /page.js what it loads
//   GET  /api/state        what plays, the volume, the chosen card and the cards (StateMessage)
//   GET  /api/buttons      the pages' titles and the buttons' captions (ButtonsMessage)
//   POST /api/play/N       presses sound button N (1 … 90)
//   POST /api/stop         presses 停止播放
//   POST /api/volume/N     moves the volume slider to N (1 … 50)
//   POST /api/device/N     picks the card with device number N in the chooser
//   GET  /api/events       a WebSocket that carries StateMessage at every change
//   GET  /api/pairing      on the loopback only, with the network on: the phone's address
//   GET  /api/pairing.svg  its QR code
// Each POST answers with the state after it. Only the board's own page may call it from a
// browser: a request names the address and port it was sent to in Host (a name that merely
// resolves there, as a rebinding site's does, is refused), an Origin or Sec-Fetch-Site given by
// a browser must be the page's own, and a request from the network carries the pairing token.

// One request as it arrived, before any judgement.
struct RemoteRequest {
    QByteArray method;                            // "GET", "POST", …
    QByteArray path;                              // as sent, without the query
    QByteArray query;                             // after "?", as sent
    QList<QPair<QByteArray, QByteArray>> headers; // as sent, names in any case
    qsizetype bodySize = 0;
    bool upgrade = false;    // asks for a WebSocket
    bool viaNetwork = false; // arrived on the network address rather than the loopback
};

// The answer to write. An accepted WebSocket request answers 101 and writes nothing: the server
// hands the connection to its WebSocket side.
struct RemoteReply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    void addHeader(const QByteArray& name, const QByteArray& value) {
        headers.append(QPair<QByteArray, QByteArray>(name, value));
    }
};

// An embedded file of the page.
struct PageFile {
    QByteArrayView path; // "/", "/page.js", …
    QByteArrayView contentType;
    QByteArrayView bytes;
};

// Where the server listens: what a request's Host may name, and the network's token.
struct ServedAddresses {
    quint16 port = 0;          // the loopback's and the network's
    QByteArray networkAddress; // empty while the network is off
    QByteArray token;          // the network's pairing token
};

// The largest request body taken; no request of the API needs one.
inline constexpr qsizetype kLargestBody = 1024;

class RemoteApi {
public:
    RemoteApi(BoardActions actions, std::vector<PageFile> page, QByteArray buttonsMessage);

    void setServed(ServedAddresses served) { served_ = std::move(served); }
    const ServedAddresses& served() const { return served_; }
    // The pairing answers while the network is on: the address and its picture.
    void setPairing(QByteArray message, QByteArray picture);

    // Judges the request and, where it is the board's and allowed, does what it asks.
    RemoteReply answer(const RemoteRequest& request) const;
    // The board's state as /api/state and the WebSocket carry it.
    QByteArray stateMessage() const { return StateMessage(actions_.state()); }

private:
    RemoteReply refusalOf(const RemoteRequest& request) const;
    RemoteReply route(const RemoteRequest& request) const;
    RemoteReply stateReply() const;

    BoardActions actions_;
    std::vector<PageFile> page_;
    QByteArray buttonsMessage_;
    QByteArray pairingMessage_;
    QByteArray pairingPicture_;
    ServedAddresses served_;
};

// A reply of text, with its status.
RemoteReply TextReply(int status, QByteArrayView text);
