#pragma once

// What kind of graphical session the program starts in, as its environment tells.
enum class DisplaySession {
    None,    // no X display and no Wayland compositor: no window can be shown
    X11,     // an X server
    Wayland, // a Wayland compositor; X clients run through its X server, if it has one
};

DisplaySession CurrentDisplaySession();
