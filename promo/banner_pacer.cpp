/*
 * Passes timer ticks on to BannerRotator and makes up for them by arithmetic after the label was
 * hidden. A hide event leads to pause, which turns the remaining wait into a due time. A show
 * event leads to resume, which counts the missed ticks, lets catchUp apply them and starts a
 * one-shot timer; its tick hands the beat back to the regular timer.
 */
#include "promo/banner_pacer.h"

#include "promo/contact_label_bounce.h"
#include "toolkit/label.h"
#include "toolkit/timer.h"

#include <QEvent>
#include <chrono>

namespace {

// 20 moves of 50 ms make 1000 ms, the nominal length of a slide.
constexpr std::int64_t kBounceMs =
    std::int64_t(ContactLabelBounce::kMoves) * ContactLabelBounce::kMoveIntervalMs;
constexpr int kCycle = 7; // pictures per banner box

std::int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

constinit Replaceable<BannerPacer::Clock> BannerPacer::clock{&SteadyMilliseconds};

BannerPacer::BannerPacer(Banners banners, QObject* parent)
    : QObject(parent)
    , banners_(std::move(banners)) {
    firstTick_.setSingleShot(true);
    firstTick_.setTimerType(Qt::PreciseTimer);
    connect(&firstTick_, &QTimer::timeout, this, [this] {
        BannerRotator::OnTick(banners_);
        banners_.timer->setPeriod(periodMs_);
    });
    connect(banners_.timer, &Timer::elapsed, this, [this] { BannerRotator::OnTick(banners_); });
    // The label lies outside the pages: it is seen whenever the window is, minimised aside, and
    // is told of both (Qt sends its children a hide event when the window is minimised).
    banners_.contactLabel->installEventFilter(this);
}

int BannerPacer::nextTickIn() const {
    if (paused())
        return -1;
    return firstTick_.isActive() ? firstTick_.remainingTime() : banners_.timer->remainingTime();
}

bool BannerPacer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == banners_.contactLabel) {
        if (event->type() == QEvent::Hide)
            pause();
        else if (event->type() == QEvent::Show)
            resume();
    }
    // False lets the label handle the event too; the filter only observes.
    return false;
}

void BannerPacer::pause() {
    // Read before the timers stop, as the remaining wait is lost with them. A second hide gets -1
    // here and leaves the first due time alone.
    const int dueIn = nextTickIn();
    if (dueIn < 0)
        return;
    // While the one-shot runs, the regular timer's period is still the 0 set by the last pause, so
    // the kept value must stand.
    if (!firstTick_.isActive())
        periodMs_ = banners_.timer->period();
    firstTick_.stop();
    banners_.timer->setPeriod(0);
    dueAt_ = clock.get()() + dueIn;
}

void BannerPacer::resume() {
    if (!paused())
        return;
    const std::int64_t now = clock.get()();
    int missed = 0;
    std::int64_t nextAt = dueAt_;
    if (now >= dueAt_) {
        const std::int64_t late = now - dueAt_;
        // At 6000 ms late with a period of 2500, 6000 / 2500 + 1 = 3 ticks were missed; the last
        // was 1000 ms ago and the next is 1500 ms away.
        missed = int(late / periodMs_) + 1;
        nextAt = dueAt_ + std::int64_t(missed) * periodMs_;
        catchUp(missed, late % periodMs_);
    }
    dueAt_ = -1;
    firstTick_.start(int(nextAt - now));
}

void BannerPacer::catchUp(int missed, std::int64_t sinceLastMs) {
    // Seven rotations end where they began, so 10 missed ticks need only 3.
    for (int i = 0; i < missed % kCycle; ++i)
        BannerRotator::RotateBoxes(banners_);
    // The last tick's bounce would still be sliding: it slides now, from its start.
    if (sinceLastMs < kBounceMs) {
        // One bounce is left out because the one started next flips the direction itself.
        ContactLabelBounce::SkipBounces(missed - 1);
        BannerRotator::StartBounce();
    } else {
        ContactLabelBounce::SkipBounces(missed);
    }
}
