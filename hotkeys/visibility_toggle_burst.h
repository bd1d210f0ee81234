#pragma once

#include <chrono>
#include <optional>

// Show and toggle requests from later starts of the program come in bursts: a key bound to
// `soundboard --toggle` and held down starts it over and over, and a script may start it twenty
// times at once. A burst is taken as one request, the way one press of F6 is one toggle however
// long it is held. Its first request acts at once where the window is settled (not half way
// through being mapped, nor changed within kQuiet); every later one that comes within kQuiet of
// the one before is held, and once kQuiet has passed with none, the last one decides: a show
// leaves the window shown, a toggle leaves it the other way from how the burst found it. So the
// window changes at most twice in a burst, never twice within kQuiet, which no window manager can
// lose track of. Starts launched at one moment come spread over seconds on a loaded machine: one
// that comes after its burst has ended but was launched before that end is part of it still.
class VisibilityBurst {
public:
    enum class Ask { Show, Toggle };
    using Clock = std::chrono::steady_clock;

    // The same moment as for one press of F6 reported twice (hotkeys/one_press_gate.h).
    static constexpr std::chrono::milliseconds kQuiet{400};

    // A request from a start `launched` then, while the window is `shown` or not and `settled` or
    // not: the visibility to give the window now, if it is to change now. The caller ends the
    // burst once kQuiet passes with no further request.
    std::optional<bool> arrive(Ask ask, Clock::time_point launched, bool shown, bool settled) {
        if (open_) {
            last_ = ask;
            return std::nullopt;
        }
        if (ended_ && launched <= *ended_)
            return std::nullopt;
        open_ = true;
        before_ = shown;
        last_ = ask;
        if (!settled)
            return std::nullopt;
        return changed(wanted(), shown);
    }

    // Whether a burst is open: requests have come and its end has not been taken yet.
    bool open() const { return open_; }

    // The burst has ended `now`, with the window settled and `shown` or not: the visibility to
    // give it, if that is to change.
    std::optional<bool> end(bool shown, Clock::time_point now) {
        if (!open_)
            return std::nullopt;
        open_ = false;
        ended_ = now;
        return changed(wanted(), shown);
    }

private:
    bool wanted() const { return last_ == Ask::Show || !before_; }

    static std::optional<bool> changed(bool wanted, bool shown) {
        if (wanted == shown)
            return std::nullopt;
        return wanted;
    }

    bool open_ = false;
    bool before_ = false; // whether the window was shown when the burst began
    Ask last_ = Ask::Show;
    std::optional<Clock::time_point> ended_; // when the last burst ended
};
