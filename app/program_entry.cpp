#include "app/program_entry.h"

#include "app/block_bytes.h"
#include "app/event_bindings.h"
#include "app/main_window.h"
#include "embedded/window_pictures.h"
#include "hotkeys/hotkey_poller.h"
#include "hotkeys/visibility_toggle.h"
#include "platform/x11_key_state.h"
#include "toolkit/theme.h"

#include <QApplication>

namespace {

// Steps whose subsystems join the program later keep their place in the order, empty for now.
void ExtractAudioLibraryStep() {}
void SetUpBanners(MainWindow&) {}
void FillDeviceListStep(MainWindow&) {}
void OpenSavedDeviceStep(MainWindow&) {}
void InitVolumeStep(MainWindow&) {}

constexpr std::int32_t kF6 = 117;

void RegisterVisibilityHotkey(HotkeyPoller* hotkeys) {
    if (hotkeys)
        hotkeys->Register(&VisibilityToggleThread, kF6);
}

void InstallTrayIconStep(MainWindow& window) {
    InstallTrayIcon(window, BlockBytes(assets::pictures::trayIcon));
}

} // namespace

void OnMainWindowCreated(MainWindow& window, HotkeyPoller* hotkeys) {
    ExtractAudioLibraryStep();           // 1. the audio library on disk, before any call into it
    RegisterVisibilityHotkey(hotkeys);   // 2. F6 hides and shows the window
    Theme::Apply(Theme::Scheme::Silver); // 3. the custom-drawn theme, silver scheme
    SetUpBanners(window);        // 4. first banner pictures, the rotation timer, contact text
    InstallTrayIconStep(window); // 5. the tray icon
    FillDeviceListStep(window);  // 6. the output devices into the list
    OpenSavedDeviceStep(window); // 7. open the saved or the default device
    InitVolumeStep(window);      // 8. volume 1.0, slider at 50
    window.setFocus();           // 9. the keyboard focus
}

void OnMainWindowCanClose() {}

int ProgramEntry() {
    // The hotkey table, empty, before the window; it is released when the program ends, after
    // the window is gone.
    HotkeyPoller hotkeys(std::make_unique<X11KeyState>());

    MainWindow window;
    BindEvents(window);
    SetToggledWindow(&window);
    // The window is complete here and not yet shown: the creation sequence runs now, so the user
    // first sees the window in its finished state.
    OnMainWindowCreated(window, &hotkeys);
    window.centreOnScreen();
    window.show();
    window.activateWindow();

    QApplication::exec();
    return 0;
}
