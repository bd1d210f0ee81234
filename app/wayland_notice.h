#pragma once

class MainWindow;

// On a Wayland desktop, where the key poller sees F6 only while an X11 window has the focus,
// binds F6 through the desktop's global-shortcut service instead: each press of the shortcut
// hides or shows the window once. Where the desktop offers no such service or does not grant the
// shortcut, says once, on stderr and (where the board has a tray icon in a tray) in a message at
// the icon, how to bind F6 to `soundboard --toggle` in the desktop's keyboard settings. Does
// nothing in an X11 session.
void BindF6OnWayland(MainWindow& window);
