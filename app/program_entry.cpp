#include "app/program_entry.h"

#include "app/main_window.h"
#include "toolkit/theme.h"

#include <QApplication>

namespace {

// Steps whose subsystems join the program later keep their place in the order.
void ExtractAudioLibraryStep() {}
void RegisterVisibilityHotkey() {}
void SetUpBanners(MainWindow&) {}
void InstallTrayIcon(MainWindow&) {}
void FillDeviceListStep(MainWindow&) {}
void OpenSavedDeviceStep(MainWindow&) {}
void InitVolumeStep(MainWindow&) {}
void CreateHotkeyTable() {}
void ReleaseHotkeyTableAtExit() {}

} // namespace

void OnMainWindowCreated(MainWindow& window) {
    ExtractAudioLibraryStep();           // 1. the audio library on disk, before any call into it
    RegisterVisibilityHotkey();          // 2. F6 hides and shows the window
    Theme::Apply(Theme::Scheme::Silver); // 3. the custom-drawn theme, silver scheme
    SetUpBanners(window);        // 4. first banner pictures, the rotation timer, contact text
    InstallTrayIcon(window);     // 5. the tray icon
    FillDeviceListStep(window);  // 6. the output devices into the list
    OpenSavedDeviceStep(window); // 7. open the saved or the default device
    InitVolumeStep(window);      // 8. volume 1.0, slider at 50
    window.setFocus();           // 9. the keyboard focus
}

void OnMainWindowCanClose() {}

int ProgramEntry() {
    CreateHotkeyTable();
    ReleaseHotkeyTableAtExit();

    MainWindow window;
    QObject::connect(&window, &MainWindow::closeQuery, &OnMainWindowCanClose);
    // The window is complete here and not yet shown: the creation sequence runs now, so the user
    // first sees the window in its finished state.
    OnMainWindowCreated(window);
    window.centreOnScreen();
    window.show();
    window.activateWindow();

    QApplication::exec();
    return 0;
}
