#pragma once

#include "platform/replaceable.h"
#include "platform/thread_start.h"

#include <QByteArray>
#include <QString>
#include <array>

class Label;
class PictureBox;
class Timer;

// A banner box and the seven pictures it shows in turn; the first follows the last.
struct BannerBox {
    PictureBox* box = nullptr;
    std::array<QByteArray, 7> cycle;
};

// What the banner timer drives: the three banner boxes in the order they are rotated
// (图片框4, 图片框5, 图片框6), the timer 时钟1, and the contact label 透明标签3 with its text.
struct Banners {
    std::array<BannerBox, 3> boxes;
    Timer* timer = nullptr;
    Label* contactLabel = nullptr;
    QString contactText;
};

// The banner boxes keep no position of their own: a box's state is the picture it holds, and a
// tick moves each box from the picture it shows to the next one of its cycle.
namespace BannerRotator {

inline constexpr int kTickPeriodMs = 2500;

// What starts each tick's bounce thread: a detached thread, unless a test's ScopedOverride puts a
// starter of its own in place.
using ThreadStarter = bool (*)(ThreadRoutine routine, std::intptr_t argument);
extern Replaceable<ThreadStarter> bounceStarter;

// Once, while the window is created: each box's first picture (图片框4, then 图片框6, then
// 图片框5), the timer's period, which starts it, and the contact label's text.
void SetUp(const Banners& banners);

// The timer's tick, on the GUI thread: starts a bounce of the contact label on a thread of its
// own, without waiting for it or looking at whether it started, then rotates the three boxes.
void OnTick(const Banners& banners);

// A tick's bounce: a thread of its own that slides the contact label once.
void StartBounce();

// A tick's rotation: 图片框4, then 图片框5, then 图片框6, each by Rotate.
void RotateBoxes(const Banners& banners);

// Gives the box the picture after the one it holds. A box that holds none of its cycle's
// pictures, or no picture at all, keeps what it has.
void Rotate(PictureBox& box, const std::array<QByteArray, 7>& cycle);

} // namespace BannerRotator
