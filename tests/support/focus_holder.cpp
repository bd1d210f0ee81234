/*
 * Opens its own X connection, maps a window, takes the focus and the keyboard, then asks the
 * server whether both worked. Without a display it stays inert and reports that it holds nothing.
 */
#include "tests/support/focus_holder.h"

#include <X11/Xlib.h>
#include <chrono>
#include <thread>

FocusHolder::FocusHolder(const std::string& display)
    : display_(XOpenDisplay(display.c_str())) {
    if (!display_) {
        return;
    }
    const Window root = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root, 0, 0, 200, 200, 0, 0, 0);
    XSelectInput(display_, window_, StructureNotifyMask);
    XMapRaised(display_, window_);
    XEvent event;
    // X refuses the focus to a window that is not yet viewable, so wait until the server reports
    // it mapped.
    do {
        XWindowEvent(display_, window_, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    const int grab =
        XGrabKeyboard(display_, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    // XSetInputFocus returns no result, so the focus is read back.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    holding_ = grab == GrabSuccess && focus == window_;
}

FocusHolder::~FocusHolder() {
    if (!display_) {
        return;
    }
    XUngrabKeyboard(display_, CurrentTime);
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}
