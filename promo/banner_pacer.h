#pragma once

#include "platform/replaceable.h"
#include "promo/banner_rotator.h"

#include <QObject>
#include <QTimer>
#include <cstdint>

// Drives the banner ticks of 时钟1 and keeps it still while the contact label cannot be seen (the
// window hidden or minimised), so that a board at rest in the tray does not wake every 2.5 s nor
// slide a label nobody sees. Shown again, the board looks as though the ticks had gone on: the
// banners stand where the ticks missed would have put them, the label rests on the line they
// would have left it on, a bounce that would still be sliding slides now, and the next tick
// comes on the old beat. Lives on the GUI thread.
class BannerPacer : public QObject {
    Q_OBJECT
public:
    // Milliseconds of a steady clock: a test puts a clock of its own in place.
    using Clock = std::int64_t (*)();
    static Replaceable<Clock> clock;

    // Binds 时钟1's ticks and watches the contact label's visibility; banners.timer and
    // banners.contactLabel outlive the pacer (its parent holds both).
    BannerPacer(Banners banners, QObject* parent);

    bool paused() const { return dueAt_ >= 0; }
    // Milliseconds until the next tick; -1 while paused or before 时钟1 has a period.
    int nextTickIn() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pause();
    void resume();
    void catchUp(int missed, std::int64_t sinceLastMs);

    Banners banners_;
    int periodMs_ = 0;        // 时钟1's period when it was paused
    std::int64_t dueAt_ = -1; // while paused: when the next tick was due, on the clock
    QTimer firstTick_;        // after a pause: the first tick, on the old beat
};
