#pragma once

#include <string>

// What kind of graphical session the program starts in, as its environment tells.
enum class DisplaySession {
    None,    // no X display and no Wayland compositor: no window can be shown
    X11,     // an X server
    Wayland, // a Wayland compositor; X clients run through its X server, if it has one
};

DisplaySession CurrentDisplaySession();

#ifndef _WIN32
// Why no window can be shown on the displays the environment names, or nothing when one of them
// answers: none is named, or the X server of DISPLAY does not take a connection and greet it
// within a few seconds, and the Wayland compositor of WAYLAND_DISPLAY (where one is named) does
// not take a connection. (A Windows desktop always has a display.)
std::string WhyNoDisplayAnswers();
#endif
