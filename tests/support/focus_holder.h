#pragma once

#include <string>

struct _XDisplay;

// Another X client that holds the keyboard: a mapped window of its own with the input focus and
// an active keyboard grab, as a full-screen game or a remote-desktop viewer would hold it.
class FocusHolder {
public:
    explicit FocusHolder(const std::string& display);
    ~FocusHolder();

    FocusHolder(const FocusHolder&) = delete;
    FocusHolder& operator=(const FocusHolder&) = delete;

    // True when the window has the focus and the keyboard grab succeeded.
    bool holding() const { return holding_; }

private:
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    bool holding_ = false;
};
