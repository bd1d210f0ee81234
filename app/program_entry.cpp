#include "app/program_entry.h"

#include "app/block_bytes.h"
#include "app/board_microphone_start.h"
#include "app/command_line_presses.h"
#include "app/device_list.h"
#include "app/event_bindings.h"
#include "app/main_window.h"
#include "app/promo_controls.h"
#include "app/remote_link.h"
#include "app/wayland_notice.h"
#include "audio_binding/audio_library.h"
#include "audio_binding/audio_library_loader.h"
#include "embedded/window_pictures.h"
#include "hotkeys/hotkey_poller.h"
#include "hotkeys/tray_icon_setup.h"
#include "hotkeys/visibility_toggle.h"
#include "platform/virtual_keys.h"
#ifdef _WIN32
#include "platform/win32_key_state.h"
using SystemKeyState = Win32KeyState;
#else
#include "platform/x11_key_state.h"
using SystemKeyState = X11KeyState;
#endif
#include "playback/output_device_selector.h"
#include "playback/playback_controller.h"
#include "toolkit/combo_box.h"
#include "toolkit/slider.h"
#include "toolkit/theme.h"

#include <QApplication>
#include <thread>

namespace {

void RegisterVisibilityHotkey(HotkeyPoller* hotkeys) {
    if (hotkeys)
        hotkeys->Register(&VisibilityToggleThread, vk::kF6);
}

void InstallTrayIconStep(MainWindow& window) {
    InstallTrayIcon(window, BlockBytes(assets::pictures::trayIcon));
}

// Writes and loads the audio library on a thread of its own, which its loading starts the sound
// output on, while the window is built. Only for the real library; where it fails to load, the
// creation sequence's first call into it reports that. The sequence's calls keep their order: its
// step 1 finds the file in place, and the first call finds the library loaded.
std::thread PrepareAudioLibrary(const std::filesystem::path& directory,
                                std::span<const std::uint8_t> image) {
    if (&Audio() != &BoundAudioLibrary())
        return {};
    return std::thread([directory, image] {
        ExtractAudioLibrary(directory, image);
        // Through the binding's own checks: a file that could not be written again and is no
        // whole library (cut off, in a folder this user may not write) must never reach the
        // system's loader, which would die of a bus error on it.
        ProcessAudioLibrary().preload();
    });
}

} // namespace

void* WindowHandle(MainWindow& window) {
    return reinterpret_cast<void*>(window.winId());
}

// The window's creation sequence, in an order that matters: the audio library's file is in place
// before the first call into the library (the device list), and the device is open before the
// volume is set. Nothing here stops the sequence: each step's own failure handling applies.
void OnMainWindowCreated(MainWindow& window, const ProgramFiles& files,
                         std::span<const std::uint8_t> libraryImage, HotkeyPoller* hotkeys) {
    // 1. The audio library's file in its directory (the executable's), written from its embedded
    // image.
    ExtractAudioLibrary(files.libraryDirectory, libraryImage);
    // 2. The global key that hides and shows the window.
    RegisterVisibilityHotkey(hotkeys);
    // 3. The custom-drawn look, silver scheme.
    Theme::Apply(Theme::Scheme::Silver);
    // 4. Promotional page: the first banners, the rotation timer and the contact text.
    BannerRotator::SetUp(BannersOf(window));
    // 5. Tray icon.
    InstallTrayIconStep(window);
    // 6. Output devices: the first call into the audio library.
    FillDeviceList(*window.controls().deviceList);
    // 7. Open the output device: the saved one, or the default when none is saved, and select it.
    window.controls().deviceList->setSelection(
        OpenSavedDevice(WindowHandle(window), files.settingsFile));
    // 8. Volume: full, the slider at its top.
    window.controls().volume->setPosition(InitVolume());
    // 9. The keyboard focus, on the window itself rather than on one of its controls.
    window.setFocus();
}

void OnMainWindowCanClose() {
    // Silences the clip at once and releases the device; the close goes on whatever it says.
    Audio().BASS_Free();
}

int ProgramEntry(const ProgramFiles& files, std::span<const std::uint8_t> libraryImage) {
    // The hotkey table, empty, before the window; it is released when the program ends, after
    // the window is gone.
    HotkeyPoller hotkeys(std::make_unique<SystemKeyState>());
    std::thread audio = PrepareAudioLibrary(files.libraryDirectory, libraryImage);
    // Destroyed after the window: a pick saved just before the close is on disk before the
    // program ends.
    BackgroundSaver saver;

    MainWindow window;
    BindEvents(window, files.settingsFile, saver);
    SetToggledWindow(&window);
    SetPressedWindow(&window);
    // Placed before its native window exists (the creation sequence makes it, for the audio
    // library's handle): only then does the position name the outer frame for a window manager.
    window.centreOnScreen();
    if (audio.joinable())
        audio.join();
    // The window is complete here and not yet shown: the creation sequence runs now, so the user
    // first sees the window in its finished state.
    OnMainWindowCreated(window, files, libraryImage, &hotkeys);
    window.show();
    window.activateWindow();
    BindF6OnWayland(window);
    // Made on a thread of its own while the board runs; removed when the board ends.
    const auto microphone = StartBoardMicrophone(window, files.settingsFile);
    const std::shared_ptr<void> page =
        StartRemote(window, QCoreApplication::arguments(), files.settingsFile);

    QApplication::exec();
    return 0;
}
