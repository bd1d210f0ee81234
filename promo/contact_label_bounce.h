#pragma once

#include "platform/replaceable.h"

#include <cstdint>

class QWidget;

// Slides the contact label 20 pixels in its one-line frame, up and down in turn, so that the
// frame shows its first and its second line alternately. Each bounce runs on a thread of its own
// and waits there; it never touches the label itself: every one-pixel move is handed to the GUI
// thread, which owns the label, and is applied there as one step (read the top, add, write).
namespace ContactLabelBounce {

inline constexpr int kMoves = 20;
inline constexpr int kMoveIntervalMs = 50;

// The label that bounces; set on the GUI thread before the first bounce.
void SetLabel(QWidget* label);

// One bounce, the entry of its thread: flips the direction and takes the new one in one atomic
// step, so overlapping bounces go opposite ways and cancel out, then makes its 20 moves 50 ms
// apart. The argument is not used.
void Run(std::intptr_t);

// `count` bounces done at once on the GUI thread, where nobody could see them slide (the window
// hidden): each flips the direction as a bounce does, and the label moves by what they add up to,
// 20 pixels in the first one's direction when the count is odd, nothing when it is even.
void SkipBounces(int count);

// Whether the last bounce that started went up; false before the first.
bool LabelRaised();

// How a bounce waits between moves: the thread sleeps, unless a test's ScopedOverride puts
// something else in place.
using Sleep = void (*)(int milliseconds);
extern Replaceable<Sleep> waitBetweenMoves;

} // namespace ContactLabelBounce
