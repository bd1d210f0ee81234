#include "promo/contact_label_bounce.h"

#include "platform/gui_hand_off.h"

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Read and written on the GUI thread only.
QPointer<QWidget>& BouncingLabel() {
    static QPointer<QWidget> label;
    return label;
}

std::atomic<bool> labelRaised{false};

void SleepFor(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void MoveLabelBy(int step) {
    if (QWidget* label = BouncingLabel())
        label->move(label->x(), label->y() + step);
}

template <int Step> void MoveLabel() {
    MoveLabelBy(Step);
}

// Flips the direction and gives the new one, in one atomic step, so that overlapping bounces go
// opposite ways.
bool FlipDirection() {
    bool before = labelRaised.load();
    while (!labelRaised.compare_exchange_weak(before, !before)) {
    }
    return !before;
}

} // namespace

namespace ContactLabelBounce {

constinit Replaceable<Sleep> waitBetweenMoves{&SleepFor};

void SetLabel(QWidget* label) {
    BouncingLabel() = label;
}

void Run(std::intptr_t) {
    const bool raised = FlipDirection();
    const GuiRoutine move = raised ? &MoveLabel<-1> : &MoveLabel<+1>;
    for (int i = 0; i < kMoves; ++i) {
        waitBetweenMoves.get()(kMoveIntervalMs);
        handToGuiThread(move);
    }
}

void SkipBounces(int count) {
    // Pairs of bounces go opposite ways and leave the label where it was.
    if (count % 2 == 0)
        return;
    MoveLabelBy(FlipDirection() ? -kMoves : kMoves);
}

bool LabelRaised() {
    return labelRaised.load();
}

} // namespace ContactLabelBounce
