#pragma once

#include <filesystem>

class BackgroundSaver;
class MainWindow;

// Binds each control event of the window to its handler; no other event is handled. A device
// pick is saved in `settingsFile` through `saver`, which must outlive the window.
void BindEvents(MainWindow& window, const std::filesystem::path& settingsFile,
                BackgroundSaver& saver);
