#pragma once

// The one way for another thread to have a routine run on the GUI thread, which owns every
// control: the routine is queued on the GUI thread's event loop and runs there later, in the
// order handed over. Before the application object exists, and from the moment it is being
// destroyed, routines are dropped.
using GuiRoutine = void (*)();
void handToGuiThread(GuiRoutine routine);

// Tests put a plain dispatcher of their own in place of the event loop. Returns the one before.
using GuiHandOff = void (*)(GuiRoutine routine);
GuiHandOff setGuiHandOff(GuiHandOff handOff);
