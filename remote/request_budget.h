#pragma once

#include <cstdint>

// How many requests the server answers in a burst and per second; past that, requests are shed
// with a short refusal that calls nothing of the board's, so a flood costs the sound nothing.
// A bucket of `burst` requests that refills at `perSecond`; times are in milliseconds of a
// monotonic clock, handed in.
class RequestBudget {
public:
    RequestBudget(int perSecond, int burst);

    // Whether a request arriving at `nowMs` is answered; takes one from the bucket when it is.
    bool take(std::int64_t nowMs);

private:
    double perMs_;
    double burst_;
    double left_;
    std::int64_t lastMs_ = 0;
    bool started_ = false;
};
