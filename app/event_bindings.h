#pragma once

#include <filesystem>

class MainWindow;

// Binds each control event of the window to its handler; no other event is handled. A device
// pick is saved in `settingsFile`.
void BindEvents(MainWindow& window, const std::filesystem::path& settingsFile);
