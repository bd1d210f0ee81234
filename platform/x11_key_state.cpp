#include "platform/x11_key_state.h"

#include "platform/virtual_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <array>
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
    unsigned char input[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(input, XI_RawKeyPress);
    XISetMask(input, XI_RawKeyRelease);
    XISetMask(input, XI_RawButtonPress);
    XISetMask(input, XI_RawButtonRelease);
    // Devices added, removed, attached or detached: the server selects this for all devices only.
    unsigned char devices[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(devices, XI_HierarchyChanged);
    XIEventMask masks[] = {{XIAllMasterDevices, sizeof input, input},
                           {XIAllDevices, sizeof devices, devices}};
    XISelectEvents(display_, DefaultRootWindow(display_), masks, 2);
    return true;
}

void X11KeyState::snapshot(KeySnapshot& keys) {
    keys.fill(0);
    if (!display_) {
        return;
    }
    update();
    for (const Binding& key : keys_) {
        keys[key.virtualKey] =
            withState(keys[key.virtualKey], keysDown_[key.code], keysPressed_[key.code]);
    }
    for (const VirtualButtonRow& row : virtualButtonRows()) {
        keys[row.code] =
            withState(keys[row.code], buttonsDown_[row.button], buttonsPressed_[row.button]);
    }
    keysPressed_.reset();
    buttonsPressed_.reset();
}

void X11KeyState::update() {
    if (!rawEvents_) {
        queryServer();
        return;
    }
    // One read that does not wait: with no input since the last snapshot it finds nothing, and
    // the server hears nothing from us.
    XEventsQueued(display_, QueuedAfterReading);
    takeEvents();
    if (stale_) {
        queryServer();
        takeEvents(); // read with the answers: they end as the answers have it, or after them
    }
}

void X11KeyState::queryServer() {
    std::array<char, 32> keymap{};
    XQueryKeymap(display_, keymap.data());
    for (std::size_t code = 0; code < keysDown_.size(); ++code) {
        keysDown_[code] = (keymap[code / 8] & (1 << (code % 8))) != 0;
    }
    buttonsDown_ = corePointerButtons();
    stale_ = false;
}

void X11KeyState::takeEvents() {
    // Only events already read from the connection: no system call here.
    while (QLength(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        XGenericEventCookie& cookie = event.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != xinputOpcode_ ||
            !XGetEventData(display_, &cookie)) {
            continue;
        }
        if (cookie.evtype == XI_HierarchyChanged) {
            stale_ = true;
        } else {
            take(cookie.evtype,
                 static_cast<unsigned>(static_cast<const XIRawEvent*>(cookie.data)->detail));
        }
        XFreeEventData(display_, &cookie);
    }
}

// One raw event. Each sets what it says of its key or button, so that events read again after a
// query whose answer holds them leave the state as the answer has it.
void X11KeyState::take(int type, unsigned detail) {
    const bool press = type == XI_RawKeyPress || type == XI_RawButtonPress;
    if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
        const unsigned code = detail % 256;
        keysDown_[code] = press;
        keysPressed_[code] = keysPressed_[code] || press;
    } else if ((type == XI_RawButtonPress || type == XI_RawButtonRelease) &&
               detail < buttonsDown_.size()) {
        buttonsDown_[detail] = press;
        buttonsPressed_[detail] = buttonsPressed_[detail] || press;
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

unsigned long X11KeyState::requestsSent() const {
    return display_ ? NextRequest(display_) - 1 : 0;
}

std::uint8_t X11KeyState::keycodeOf(std::uint8_t virtualKey) const {
    for (const Binding& key : keys_) {
        if (key.virtualKey == virtualKey) {
            return key.code;
        }
    }
    return 0;
}
