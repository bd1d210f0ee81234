#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

class HotkeyPoller;
class MainWindow;

// The program's entry routine, called once on the GUI thread after the toolkit is initialised.
// `libraryDirectory` is where bass.dll is written and loaded from: the executable's directory;
// `libraryImage` the bytes written there when it holds none. Returns 0 once the last window is
// gone.
int ProgramEntry(const std::filesystem::path& libraryDirectory,
                 std::span<const std::uint8_t> libraryImage);

// The window exists with all its controls and is not shown yet: brings it to life in a fixed order,
// bass.dll written from `libraryImage` into `libraryDirectory` and loaded from there. Without a
// poller (in tests) F6 is not registered.
void OnMainWindowCreated(MainWindow& window, const std::filesystem::path& libraryDirectory,
                         std::span<const std::uint8_t> libraryImage,
                         HotkeyPoller* hotkeys = nullptr);

// The handle the audio library is opened with: the window's native handle.
void* WindowHandle(MainWindow& window);

// The user asked to close the window. Releases the sound output; never refuses.
void OnMainWindowCanClose();
