#pragma once

#include "platform/key_state.h"

#include <bitset>
#include <cstdint>
#include <vector>

struct _XDisplay;

// Key state of the whole X display, whichever client has the focus or a grab, kept from XInput 2.2
// raw events: the keys and buttons down now and those pressed since the previous snapshot (taps
// shorter than the time between two snapshots among them). A snapshot reads the events that have
// arrived, without waiting and without a request to the server; the keymap and the pointer are
// asked for only by the first snapshot and after the devices changed (a keyboard unplugged with a
// key held sends no release). The connection to the server is this object's own. Where no display
// can be opened, every key reads 0; without XInput 2.2 the keymap is queried at every snapshot, a
// finished tap is not seen and the mouse buttons are read from the core pointer. Keysyms are
// resolved to keycodes once, when the object is made. Use it from one thread.
class X11KeyState : public KeyStateSource {
public:
    // displayName as for XOpenDisplay: nullptr means the DISPLAY environment variable.
    explicit X11KeyState(const char* displayName = nullptr);
    ~X11KeyState() override;

    X11KeyState(const X11KeyState&) = delete;
    X11KeyState& operator=(const X11KeyState&) = delete;

    void snapshot(KeySnapshot& keys) override;

    bool connected() const { return display_ != nullptr; }
    bool seesRawEvents() const { return rawEvents_; }

    // The X keycode that a virtual-key row resolved to on this display, 0 for none.
    std::uint8_t keycodeOf(std::uint8_t virtualKey) const;

    // How many requests this connection has sent the server so far.
    unsigned long requestsSent() const;

private:
    struct Binding {
        std::uint8_t virtualKey;
        std::uint8_t code; // keycode or pointer button
    };

    void resolveKeys();
    bool selectRawEvents();
    void update();
    void queryServer();
    void takeEvents();
    void take(int type, unsigned detail);
    std::bitset<32> corePointerButtons();

    _XDisplay* display_ = nullptr;
    int xinputOpcode_ = 0;
    bool rawEvents_ = false;
    std::vector<Binding> keys_;
    bool stale_ = true;         // the keys and buttons down must be asked for before they are read
    std::bitset<256> keysDown_; // keycodes held
    std::bitset<256> keysPressed_;   // keycodes pressed since the previous snapshot
    std::bitset<32> buttonsDown_;    // pointer buttons held
    std::bitset<32> buttonsPressed_; // pointer buttons pressed since the previous snapshot
};
