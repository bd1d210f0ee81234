#include "app/program_entry.h"

#include "app/block_bytes.h"
#include "app/event_bindings.h"
#include "app/main_window.h"
#include "app/promo_controls.h"
#include "app/wayland_notice.h"
#include "audio_binding/audio_library.h"
#include "embedded/window_pictures.h"
#include "hotkeys/hotkey_poller.h"
#include "hotkeys/tray_icon_setup.h"
#include "hotkeys/visibility_toggle.h"
#include "platform/x11_key_state.h"
#include "playback/output_device_selector.h"
#include "playback/playback_controller.h"
#include "toolkit/combo_box.h"
#include "toolkit/slider.h"
#include "toolkit/theme.h"

#include <QApplication>

namespace {

constexpr std::int32_t kF6 = 117;

void RegisterVisibilityHotkey(HotkeyPoller* hotkeys) {
    if (hotkeys)
        hotkeys->Register(&VisibilityToggleThread, kF6);
}

void InstallTrayIconStep(MainWindow& window) {
    InstallTrayIcon(window, BlockBytes(assets::pictures::trayIcon));
}

ComboBox& DeviceList(MainWindow& window) {
    return *window.control<ComboBox>(QStringLiteral("组合框1"));
}

} // namespace

void* WindowHandle(MainWindow& window) {
    return reinterpret_cast<void*>(window.winId());
}

void OnMainWindowCreated(MainWindow& window, const std::filesystem::path& libraryDirectory,
                         HotkeyPoller* hotkeys) {
    ExtractAudioLibrary(libraryDirectory); // 1. the audio library on disk, before any call into it
    RegisterVisibilityHotkey(hotkeys);     // 2. F6 hides and shows the window
    Theme::Apply(Theme::Scheme::Silver);   // 3. the custom-drawn theme, silver scheme
    BannerRotator::SetUp(
        BannersOf(window));      // 4. first banner pictures, the rotation timer, contact text
    InstallTrayIconStep(window); // 5. the tray icon
    FillDeviceList(DeviceList(window)); // 6. the output devices into the list
    OpenSavedDevice(DeviceList(window), WindowHandle(window), SettingsFilePath()); // 7.
    InitVolume(*window.control<Slider>(QStringLiteral("滑块条1"))); // 8. volume 1.0, slider at 50
    window.setFocus();                                              // 9. the keyboard focus
}

void OnMainWindowCanClose() {
    // Silences the clip at once and releases the device; the close goes on whatever it says.
    Audio().BASS_Free();
}

int ProgramEntry(const std::filesystem::path& libraryDirectory) {
    // The hotkey table, empty, before the window; it is released when the program ends, after
    // the window is gone.
    HotkeyPoller hotkeys(std::make_unique<X11KeyState>());

    MainWindow window;
    BindEvents(window);
    SetToggledWindow(&window);
    // Placed before its native window exists (the creation sequence makes it, for the audio
    // library's handle): only then does the position name the outer frame for a window manager.
    window.centreOnScreen();
    // The window is complete here and not yet shown: the creation sequence runs now, so the user
    // first sees the window in its finished state.
    OnMainWindowCreated(window, libraryDirectory, &hotkeys);
    window.show();
    window.activateWindow();
    TellWhereF6Works(window);

    QApplication::exec();
    return 0;
}
