#include "platform/x11_key_state.h"

#include "platform/virtual_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <cstring>
#include <memory>

namespace {

constexpr std::uint16_t downNow = 0x8000;
constexpr std::uint16_t pressedSinceLastSnapshot = 0x0001;

std::int16_t withState(std::int16_t value, bool down, bool pressed) {
    const std::uint16_t bits = (down ? downNow : 0) | (pressed ? pressedSinceLastSnapshot : 0);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value) | bits);
}

struct FreeKeyboard {
    void operator()(XkbDescPtr keyboard) const { XkbFreeKeyboard(keyboard, 0, True); }
};
using KeyNames = std::unique_ptr<XkbDescRec, FreeKeyboard>;

KeyNames fetchKeyNames(Display* display) {
    KeyNames keyboard(XkbGetMap(display, 0, XkbUseCoreKbd));
    if (keyboard && XkbGetNames(display, XkbKeyNamesMask, keyboard.get()) != Success) {
        keyboard.reset();
    }
    return keyboard;
}

// The keycode whose XKB key name is name (at most four characters, as in the keymap), 0 for none.
KeyCode keycodeNamed(const KeyNames& keyboard, const char* name) {
    if (!keyboard || !keyboard->names || !keyboard->names->keys) {
        return 0;
    }
    for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
        if (std::strncmp(keyboard->names->keys[code].name, name, XkbKeyNameLength) == 0) {
            return static_cast<KeyCode>(code);
        }
    }
    return 0;
}

} // namespace

X11KeyState::X11KeyState(const char* displayName)
    : display_(XOpenDisplay(displayName)) {
    if (!display_) {
        return;
    }
    resolveKeys();
    rawEvents_ = selectRawEvents();
    // Raw events only report changes, so the buttons start from what the pointer holds now.
    buttonsDown_ = corePointerButtons();
}

X11KeyState::~X11KeyState() {
    if (display_) {
        XCloseDisplay(display_);
    }
}

void X11KeyState::resolveKeys() {
    KeyNames names; // fetched from the server only if some keysym is missing
    bool namesFetched = false;
    for (const VirtualKeyRow& row : virtualKeyRows()) {
        KeyCode code = XKeysymToKeycode(display_, row.keysym);
        if (code == 0 && row.xkbName) {
            if (!namesFetched) {
                names = fetchKeyNames(display_);
                namesFetched = true;
            }
            code = keycodeNamed(names, row.xkbName);
        }
        if (code != 0) {
            keys_.push_back({row.code, code});
        }
    }
}

bool X11KeyState::selectRawEvents() {
    int firstEvent = 0;
    int firstError = 0;
    if (!XQueryExtension(display_, "XInputExtension", &xinputOpcode_, &firstEvent, &firstError)) {
        return false;
    }
    // Before 2.2 the server stops sending raw events while another client grabs the keyboard.
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(display_, &major, &minor) != Success || major < 2 ||
        (major == 2 && minor < 2)) {
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    // Releases too: every change of the keymap then comes with an event (see readKeymap).
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    return true;
}

void X11KeyState::snapshot(KeySnapshot& keys) {
    keys.fill(0);
    if (!display_) {
        return;
    }
    readKeymap();
    for (const Binding& key : keys_) {
        const bool down = keymap_[key.code / 8] & (1 << (key.code % 8));
        keys[key.virtualKey] = withState(keys[key.virtualKey], down, keysPressed_[key.code]);
    }
    for (const VirtualButtonRow& row : virtualButtonRows()) {
        keys[row.code] =
            withState(keys[row.code], buttonsDown_[row.button], buttonsPressed_[row.button]);
    }
    keysPressed_.reset();
    buttonsPressed_.reset();
}

void X11KeyState::readKeymap() {
    if (!rawEvents_) {
        XQueryKeymap(display_, keymap_.data());
        buttonsDown_ = corePointerButtons();
        return;
    }
    // Every change of the keymap comes with a raw event. While the server has sent nothing since
    // the last query, that query still holds, and finding out costs one read that does not wait
    // instead of a round trip: an idle tick does not wake the server.
    if (keymapRead_ && XEventsQueued(display_, QueuedAfterReading) == 0) {
        return;
    }
    // Reading the reply also queues every event the server sent before it, so the presses taken
    // are exactly those that happened before the keymap was read.
    const unsigned long querySerial = NextRequest(display_);
    XQueryKeymap(display_, keymap_.data());
    keymapRead_ = true;
    takeRawEventsBefore(querySerial);
}

void X11KeyState::takeRawEventsBefore(unsigned long serial) {
    // Only events already read from the connection: no system call here.
    while (QLength(display_) > 0) {
        XEvent event;
        XPeekEvent(display_, &event);
        if (event.xany.serial >= serial) {
            return; // sent after the keymap was read: it belongs to the next snapshot
        }
        XNextEvent(display_, &event);
        XGenericEventCookie& cookie = event.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != xinputOpcode_ ||
            !XGetEventData(display_, &cookie)) {
            continue;
        }
        const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
        const auto detail = static_cast<unsigned>(raw->detail);
        switch (cookie.evtype) {
        case XI_RawKeyPress:
            keysPressed_.set(detail % 256);
            break;
        case XI_RawButtonPress:
            if (detail < buttonsDown_.size()) {
                buttonsDown_.set(detail);
                buttonsPressed_.set(detail);
            }
            break;
        case XI_RawButtonRelease:
            if (detail < buttonsDown_.size()) {
                buttonsDown_.reset(detail);
            }
            break;
        default:
            break;
        }
        XFreeEventData(display_, &cookie);
    }
}

std::bitset<32> X11KeyState::corePointerButtons() {
    Window root = 0;
    Window child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &x, &y,
                  &mask);
    std::bitset<32> held;
    const unsigned int buttonMasks[] = {Button1Mask, Button2Mask, Button3Mask, Button4Mask,
                                        Button5Mask};
    for (unsigned int button = 1; button <= 5; ++button) {
        held[button] = (mask & buttonMasks[button - 1]) != 0;
    }
    return held;
}

std::uint8_t X11KeyState::keycodeOf(std::uint8_t virtualKey) const {
    for (const Binding& key : keys_) {
        if (key.virtualKey == virtualKey) {
            return key.code;
        }
    }
    return 0;
}
