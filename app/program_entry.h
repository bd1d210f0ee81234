#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

class HotkeyPoller;
class MainWindow;

// The files the program writes and reads, decided once where it starts and handed down; nothing
// below looks them up.
struct ProgramFiles {
    std::filesystem::path libraryDirectory; // where bass.dll is written and loaded from
    std::filesystem::path settingsFile;     // 配置.ini, which remembers the device picked
};

// The program's entry routine, called once on the GUI thread after the toolkit is initialised.
// `libraryImage` holds the bytes of bass.dll, written into files.libraryDirectory when that holds
// no whole library. Returns 0 once the last window is gone.
int ProgramEntry(const ProgramFiles& files, std::span<const std::uint8_t> libraryImage);

// The window exists with all its controls and is not shown yet: brings it to life in a fixed order,
// bass.dll written from `libraryImage` into files.libraryDirectory and loaded from there, the
// saved device read from files.settingsFile. Without a poller (in tests) F6 is not registered.
void OnMainWindowCreated(MainWindow& window, const ProgramFiles& files,
                         std::span<const std::uint8_t> libraryImage,
                         HotkeyPoller* hotkeys = nullptr);

// The handle the audio library is opened with: the window's native handle.
void* WindowHandle(MainWindow& window);

// The user asked to close the window. Releases the sound output; never refuses.
void OnMainWindowCanClose();
