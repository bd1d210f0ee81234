#pragma once

class MainWindow;

// On a Wayland desktop F6 is seen only while a window of the X server there has the focus. Says
// so once on stderr and, where the board has a tray icon in a tray, in a message at the icon.
void TellWhereF6Works(MainWindow& window);
