#pragma once

#include "hotkeys/one_press_gate.h"
#include "hotkeys/visibility_toggle_burst.h"

#include <cstdint>

class QWidget;

// Hides and shows the main window: F6 from any application, any mouse action on the tray icon
// and the hidden button all flip it. The window is only ever touched on the GUI thread.

// The window to flip; set once by start-up, on the GUI thread.
void SetToggledWindow(QWidget* window);

// Hides a shown window; shows a hidden or minimised one, restored and active. Runs on the GUI
// thread.
void VisibilityToggle();

// A start of the program launched at `launched` asked to show the window or to flip it, on the
// GUI thread. The requests of many starts at once are one burst
// (hotkeys/visibility_toggle_burst.h), and the window is changed only while it is settled: a window
// still being mapped is waited for, up to kLongestMapping.
void LaunchVisibilityRequest(VisibilityBurst::Ask ask, VisibilityBurst::Clock::time_point launched);
inline constexpr std::chrono::milliseconds kLongestMapping{2000};

// One press of F6 as the key poller or the desktop's shortcut service reports it, on the GUI
// thread: toggles, unless the other road has reported the same press already.
void F6Toggle(OnePressGate::Road road);

// The start routine of the F6 handler thread: hands one toggle to the GUI thread and ends. The
// hotkey id it receives is not needed.
void VisibilityToggleThread(std::intptr_t hotkeyId);
