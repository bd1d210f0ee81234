/*
 * Links tray icon activations to VisibilityToggle, which flips the window given to
 * SetToggledWindow, not the `window` passed here.
 */
#include "hotkeys/tray_icon_setup.h"

#include "hotkeys/visibility_toggle.h"
#include "toolkit/icon_file.h"
#include "toolkit/tray_icon.h"

#include <QWidget>

void OnTrayEvent(int) {
    VisibilityToggle();
}

void InstallTrayIcon(QWidget& window, const QByteArray& iconFile) {
    const QIcon icon = IconFromIconFile(iconFile);
    if (icon.isNull())
        return;
    auto* tray = new TrayIcon(icon, QString::fromUtf8(kTrayTooltip), &window);
    // With the icon as context, the connection ends with it.
    QObject::connect(tray, &TrayIcon::activated, tray, &OnTrayEvent);
}
