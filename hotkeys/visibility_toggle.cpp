#include "hotkeys/visibility_toggle.h"

#include "toolkit/icon_file.h"
#include "toolkit/tray_icon.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <atomic>

namespace {

QPointer<QWidget>& ToggledWindow() {
    static QPointer<QWidget> window;
    return window;
}

void QueueOnGuiThread(void (*routine)()) {
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, routine, Qt::QueuedConnection);
}

std::atomic<GuiHandOff> handOffToGui{&QueueOnGuiThread};

} // namespace

GuiHandOff SetGuiHandOff(GuiHandOff handOff) {
    return handOffToGui.exchange(handOff);
}

void SetToggledWindow(QWidget* window) {
    ToggledWindow() = window;
}

void VisibilityToggle() {
    QWidget* window = ToggledWindow();
    if (!window)
        return;
    if (window->isVisible()) {
        window->hide();
        return;
    }
    // Read again: only a window that is still hidden is shown.
    if (!window->isVisible()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
}

void VisibilityToggleThread(std::intptr_t) {
    handOffToGui.load()(&VisibilityToggle);
}

void OnTrayEvent(int) {
    VisibilityToggle();
}

void InstallTrayIcon(QWidget& window, const QByteArray& iconFile) {
    const QIcon icon = IconFromIconFile(iconFile);
    if (icon.isNull())
        return;
    auto* tray = new TrayIcon(icon, QString::fromUtf8(kTrayTooltip), &window);
    QObject::connect(tray, &TrayIcon::activated, tray, &OnTrayEvent);
}
