#pragma once

class MainWindow;

// Binds each control event of the window to its handler; no other event is handled.
void BindEvents(MainWindow& window);
