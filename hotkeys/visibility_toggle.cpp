#include "hotkeys/visibility_toggle.h"

#include "platform/gui_hand_off.h"

#include <QPointer>
#include <QWidget>

namespace {

QPointer<QWidget>& ToggledWindow() {
    static QPointer<QWidget> window;
    return window;
}

// A minimised window is out of sight too: the toggle brings it back rather than withdrawing it.
bool Shown(const QWidget& window) {
    return window.isVisible() && !window.isMinimized();
}

// Shows the window restored and active.
void BringBack(QWidget& window) {
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

void SetToggledWindow(QWidget* window) {
    ToggledWindow() = window;
}

void VisibilityToggle() {
    QWidget* window = ToggledWindow();
    if (!window)
        return;
    // Every toggle runs on the GUI thread (F6's thread hands it over), so nothing can show or
    // hide the window between this reading and the change: one reading decides.
    if (Shown(*window))
        window->hide();
    else
        BringBack(*window);
}

void ShowToggledWindow() {
    if (QWidget* window = ToggledWindow())
        BringBack(*window);
}

void F6Toggle(OnePressGate::Road road) {
    // Only ever used on the GUI thread.
    static OnePressGate gate;
    if (gate.admit(road, OnePressGate::Clock::now()))
        VisibilityToggle();
}

void VisibilityToggleThread(std::intptr_t) {
    handToGuiThread([] { F6Toggle(OnePressGate::Road::KeyPoller); });
}
