#pragma once

#include "audiolib/board_microphone.h"

#include <filesystem>
#include <memory>

class MainWindow;

// Offers the board's microphone while the returned object lives, unless the settings file turns
// it off. Where the sound server cannot make it, the board plays as before and says once, on
// stderr and at its tray icon, why there is none. Nothing on Windows, where a microphone of our
// own would need a driver.
std::unique_ptr<audiolib::BoardMicrophone>
StartBoardMicrophone(MainWindow& window, const std::filesystem::path& settings);
