/*
 * Runs the page beside the board: the constructor wraps the board's actions in an API, puts a
 * server on top, listens on the loopback, and only then tries the network and writes the address
 * file. Afterwards the board reports clips starting and stopping; the service records the sounding
 * button, which the wrapped state handler adds to each state read, and has the server pass the
 * change on.
 */
#include "remote/remote_service.h"

#include "embedded/remote_page.h"
#include "remote/page_address_file.h"
#include "remote/page_server.h"
#include "remote/pairing_code.h"
#include "remote/pairing_token.h"
#include "remote/remote_api.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>

namespace {

QByteArrayView blockView(const ByteBlock& block) {
    const auto bytes = block.bytes();
    return {reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())};
}

std::vector<PageFile> pageFiles() {
    return {{"/", "text/html; charset=utf-8", blockView(assets::remote::pageHtml)},
            {"/page.css", "text/css; charset=utf-8", blockView(assets::remote::pageCss)},
            {"/page.js", "text/javascript; charset=utf-8", blockView(assets::remote::pageJs)}};
}

} // namespace

RemoteService::RemoteService(RemoteSetup setup) {
    BoardActions actions = setup.actions;
    // The board's own handler is captured by copy, as this assignment replaces it; playing_ is
    // read through this at each call.
    actions.state = [this, state = setup.actions.state] {
        BoardState now = state();
        now.playing = playing_;
        return now;
    };
    api_ = std::make_unique<RemoteApi>(std::move(actions), pageFiles(),
                                       ButtonsMessage(setup.pageTitles, setup.buttons));
    server_ = std::make_unique<PageServer>(*api_);
    clipEnd_.setSingleShot(true);
    QObject::connect(&clipEnd_, &QTimer::timeout, [this] { clipStopped(); });
    port_ = server_->listenOnLoopback(setup.preferredPort);
    // With no port the API and server objects stay, so later clip reports still have a server to
    // call, but no address file is written or removed.
    if (port_ == 0) {
        std::fputs("soundboard: the page cannot be served: no port on 127.0.0.1 is free\n", stderr);
        return;
    }
    // Set before the network is tried, so the port is known to the API even if that attempt
    // returns early.
    api_->setServed({port_, {}, {}});
    if (setup.options.network)
        offerToNetwork(setup.options);
    WritePageAddress(QStringLiteral("http://127.0.0.1:%1/").arg(port_));
}

RemoteService::~RemoteService() {
    if (port_ != 0)
        RemovePageAddress();
}

void RemoteService::offerToNetwork(const RemoteOptions& options) {
    const QHostAddress address =
        options.networkAddress.isNull() ? OwnNetworkAddress() : options.networkAddress;
    if (address.isNull() || !server_->listenOnNetwork(address)) {
        std::fprintf(stderr, "soundboard: the page cannot be offered to the network%s%s\n",
                     address.isNull() ? ": this machine has no network address" : " at ",
                     address.isNull() ? "" : qPrintable(address.toString()));
        return;
    }
    // A URL needs brackets round an IPv6 address, or its colons would run into the port's.
    const QByteArray host = address.protocol() == QAbstractSocket::IPv6Protocol
                                ? '[' + address.toString().toLatin1() + ']'
                                : address.toString().toLatin1();
    const QByteArray token = NewPairingToken();
    api_->setServed({port_, host, token});
    phoneAddress_ = QStringLiteral("http://%1:%2/?token=%3")
                        .arg(QString::fromLatin1(host))
                        .arg(port_)
                        .arg(QString::fromLatin1(token));
    std::fprintf(stderr, "soundboard: a phone on this network opens the page at %s\n",
                 qPrintable(phoneAddress_));
    api_->setPairing(QJsonDocument(QJsonObject{{QStringLiteral("address"), phoneAddress_}})
                         .toJson(QJsonDocument::Compact),
                     QrCodeSvg(phoneAddress_.toUtf8()));
}

void RemoteService::clipStarted(int button, double seconds) {
    playing_ = button;
    // Rounded up so the clip is not reported over early: 1.2345 s gives 1235 ms. Starting a
    // running timer restarts it, so a new clip is not ended by the previous one's time.
    clipEnd_.start(int(std::ceil(seconds * 1000)));
    stateChanged();
}

void RemoteService::clipStopped() {
    playing_ = 0;
    clipEnd_.stop();
    stateChanged();
}

void RemoteService::stateChanged() {
    if (server_)
        server_->stateChanged();
}
