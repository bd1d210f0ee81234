#pragma once

#include "remote/board_state.h"
#include "remote/remote_options.h"

#include <QTimer>
#include <memory>
#include <vector>

class PageServer;
class RemoteApi;

// The port the page is served at when it is free; the next nine, then any free port, otherwise.
inline constexpr quint16 kPreferredPagePort = 48460;

// What the board hands the page when it starts it.
struct RemoteSetup {
    BoardActions actions; // the window's handlers; the state's `playing` is filled in here
    std::vector<QString> pageTitles;
    std::vector<RemoteButton> buttons;
    RemoteOptions options;
    quint16 preferredPort = kPreferredPagePort;
};

// The board's page and API while the board runs: the server on the loopback (and the network
// when asked), the address file for `soundboard --where remote`, and which clip sounds. Told of
// every change of the window's state, whoever made it (a click in the window, a press on a page,
// the command line), and passes it on to the open pages.
class RemoteService {
public:
    explicit RemoteService(RemoteSetup setup);
    ~RemoteService();

    // 0 when nothing could be listened on: the board runs without its page.
    quint16 port() const { return port_; }
    // The network's address with its token, empty while the network is off.
    const QString& phoneAddress() const { return phoneAddress_; }

    // A sound button's clip started; it sounds for `seconds` unless cut off.
    void clipStarted(int button, double seconds);
    // The clip was stopped, or the output closed under it.
    void clipStopped();
    // Anything else the page shows may have changed.
    void stateChanged();

private:
    void offerToNetwork(const RemoteOptions& options);

    std::unique_ptr<RemoteApi> api_;
    std::unique_ptr<PageServer> server_;
    quint16 port_ = 0;
    QString phoneAddress_;
    int playing_ = 0;
    QTimer clipEnd_;
};
