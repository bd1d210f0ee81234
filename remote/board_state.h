#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

// What the page shows of the board, and what it can do to it: the same controls as the window's,
// reached through the window's own handlers so that a press on the page is a click in the window.

// One entry of the device chooser, as the window lists it.
struct RemoteDevice {
    int number;     // the audio library's device number, the item's value
    QString name;   // UTF-8 as shown
    bool available; // false while the card is absent: shown greyed
};

// The board's live state, as the window shows it.
struct BoardState {
    int playing = 0;    // the sound button whose clip sounds, 0 for none
    int volume = 50;    // the volume slider's position, 1 … 50
    int selection = -1; // the chooser's selected position, -1 for none
    std::vector<RemoteDevice> devices;

    bool operator==(const BoardState&) const = default;
};

// One sound button of the page, fixed for the whole run.
struct RemoteButton {
    int number; // 1 … 90
    int page;   // 1 … 3
    QString caption;
};

// The routines the page's requests call; each is the window's own handler of the same control.
struct BoardActions {
    std::function<void(int button)> play;         // 1 … 90
    std::function<void()> stop;                   // 停止播放
    std::function<void(int position)> setVolume;  // 1 … 50
    std::function<void(int position)> pickDevice; // a position of the chooser
    std::function<BoardState()> state;            // read afresh for every answer
};

// The state as the page and the API read it, one JSON object:
// {"playing":7,"volume":50,"device":2,"devices":[{"number":1,"name":"…","available":true},…]}
// where "device" is the selected device's number, or 0 when none is selected.
QByteArray StateMessage(const BoardState& state);

// The buttons and the page titles as one JSON object: {"pages":["…",…],"buttons":[{"number":1,
// "page":1,"caption":"…"},…]}.
QByteArray ButtonsMessage(const std::vector<QString>& pageTitles,
                          const std::vector<RemoteButton>& buttons);
