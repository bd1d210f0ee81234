/*
 * Refills a token bucket by elapsed time, then spends one token per accepted request.
 */
#include "remote/request_budget.h"

#include <algorithm>

RequestBudget::RequestBudget(int perSecond, int burst)
    : perMs_(perSecond / 1000.0)
    , burst_(burst)
    , left_(burst) {}

bool RequestBudget::take(std::int64_t nowMs) {
    if (started_ && nowMs > lastMs_)
        left_ = std::min(burst_, left_ + double(nowMs - lastMs_) * perMs_);
    // A time earlier than the last neither refills nor moves lastMs_, so no interval counts twice.
    if (!started_ || nowMs > lastMs_)
        lastMs_ = nowMs;
    started_ = true;
    if (left_ < 1.0)
        return false;
    left_ -= 1.0;
    return true;
}
