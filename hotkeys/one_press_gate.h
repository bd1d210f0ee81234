#pragma once

#include <chrono>
#include <optional>

// On a Wayland desktop one press of F6 can reach the board by two roads: the desktop's shortcut
// service reports it, and an X server that still sees the key (the board's own window focused
// under XWayland, or a plain X server) shows it to the key poller too. One press is one toggle:
// a report from one road that follows a toggle from the other within kSameMoment, and is not
// paired with an earlier report already, is the same press and is dropped. Reports from one road
// are each a press of their own, however close together.
class OnePressGate {
public:
    enum class Road { KeyPoller, ShortcutService };
    using Clock = std::chrono::steady_clock;

    // Longer than the shortcut service's answer takes on a loaded desktop, shorter than two
    // presses a host makes on purpose to hide and show the board again.
    static constexpr std::chrono::milliseconds kSameMoment{400};

    // True when the report from `road` at `now` is a press of its own and should toggle.
    bool admit(Road road, Clock::time_point now) {
        if (last_ && *last_ != road && !paired_ && now - at_ < kSameMoment) {
            paired_ = true;
            return false;
        }
        last_ = road;
        at_ = now;
        paired_ = false;
        return true;
    }

private:
    std::optional<Road> last_; // the road of the last toggle
    Clock::time_point at_;
    bool paired_ = false; // the last toggle's other report has come
};
