#include "hotkeys/visibility_toggle.h"

#include "platform/gui_hand_off.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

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

void SetShown(QWidget& window, bool shown) {
    if (shown)
        BringBack(window);
    else
        window.hide();
}

// Whether the window manager has caught up with the window: it is hidden, or shown and mapped.
// Hiding a window that is still being mapped, or showing it again at once, can make a window
// manager (twm) lose it for good.
bool Settled(const QWidget& window) {
    if (!Shown(window))
        return true;
    const QWindow* handle = window.windowHandle();
    return handle && handle->isExposed();
}

// The bursts of requests from later starts, for one window; a child of the window, so it goes
// with it.
class LaunchRequests : public QObject {
public:
    explicit LaunchRequests(QWidget& window)
        : QObject(&window)
        , window_(window) {
        quiet_.setSingleShot(true);
        quiet_.setInterval(VisibilityBurst::kQuiet);
        connect(&quiet_, &QTimer::timeout, this, &LaunchRequests::endBurst);
        mapping_.setSingleShot(true);
        mapping_.setInterval(kLongestMapping);
        connect(&mapping_, &QTimer::timeout, this, &LaunchRequests::settle);
    }

    void arrive(VisibilityBurst::Ask ask, VisibilityBurst::Clock::time_point launched) {
        const bool settled =
            Settled(window_) && VisibilityBurst::Clock::now() - changed_ >= VisibilityBurst::kQuiet;
        const std::optional<bool> shown = burst_.arrive(ask, launched, Shown(window_), settled);
        if (shown)
            change(*shown);
        if (burst_.open()) {
            // The burst goes on: its end is taken once it is quiet again.
            stopWaiting();
            quiet_.start();
        }
    }

private:
    // The burst is quiet: it ends now, or once the window is mapped.
    void endBurst() {
        if (Settled(window_)) {
            settle();
            return;
        }
        watched_ = window_.windowHandle();
        watched_->installEventFilter(this);
        mapping_.start();
    }

    void settle() {
        stopWaiting();
        if (const std::optional<bool> shown =
                burst_.end(Shown(window_), VisibilityBurst::Clock::now()))
            change(*shown);
    }

    void change(bool shown) {
        SetShown(window_, shown);
        changed_ = VisibilityBurst::Clock::now();
    }

    void stopWaiting() {
        mapping_.stop();
        if (watched_)
            watched_->removeEventFilter(this);
        watched_ = nullptr;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Changed once the window has taken its expose, not while it does.
        if (watched == watched_ && event->type() == QEvent::Expose && Settled(window_))
            QTimer::singleShot(0, this, [this] {
                if (watched_)
                    settle();
            });
        return false;
    }

    QWidget& window_;
    VisibilityBurst burst_;
    QTimer quiet_;
    QTimer mapping_;
    QPointer<QWindow> watched_; // the window being waited for, while the burst's end waits
    VisibilityBurst::Clock::time_point changed_; // when a request last changed the window
};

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

void LaunchVisibilityRequest(VisibilityBurst::Ask ask,
                             VisibilityBurst::Clock::time_point launched) {
    QWidget* window = ToggledWindow();
    if (!window)
        return;
    static QPointer<LaunchRequests> requests;
    if (!requests || requests->parent() != window)
        requests = new LaunchRequests(*window);
    requests->arrive(ask, launched);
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
