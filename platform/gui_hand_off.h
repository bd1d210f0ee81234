#pragma once

#include "platform/replaceable.h"

// The one way for another thread to have a routine run on the GUI thread, which owns every
// control: the routine is queued on the GUI thread's event loop and runs there later, in the
// order handed over. Before the application object exists, and from the moment it is being
// destroyed, routines are dropped.
using GuiRoutine = void (*)();
void handToGuiThread(GuiRoutine routine);

// What handToGuiThread hands over through: the event loop, unless a test's ScopedOverride puts a
// plain dispatcher of its own in place.
using GuiHandOff = void (*)(GuiRoutine routine);
extern Replaceable<GuiHandOff> guiHandOff;
