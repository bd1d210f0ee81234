/*
 * Relays the timeouts of an inner QTimer as elapsed().
 */
#include "toolkit/timer.h"

Timer::Timer(QObject* parent)
    : QObject(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Timer::elapsed);
}

void Timer::setPeriod(int milliseconds) {
    const int period = milliseconds < 0 ? 0 : milliseconds;
    // Without this return, repeating the same period would restart the countdown under way.
    if (period == period_)
        return;
    period_ = period;
    timer_.stop();
    if (period_ > 0)
        timer_.start(period_);
}
