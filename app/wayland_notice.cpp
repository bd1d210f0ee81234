#include "app/wayland_notice.h"

#include "app/main_window.h"
#include "platform/display_session.h"
#include "toolkit/tray_icon.h"

#include <QSystemTrayIcon>
#include <cstdio>

void TellWhereF6Works(MainWindow& window) {
    if (CurrentDisplaySession() != DisplaySession::Wayland)
        return;
    std::fputs("soundboard: on this Wayland desktop F6 works only while an X11 window has the "
               "focus; start soundboard again to show a hidden window\n",
               stderr);
    auto* tray = window.findChild<TrayIcon*>();
    if (tray && QSystemTrayIcon::isSystemTrayAvailable())
        tray->showMessage(QString::fromUtf8("按F6键打开/关闭"),
                          QString::fromUtf8("在 Wayland 桌面上，只有 X11 窗口获得焦点时 F6 "
                                            "键才起作用；再次启动本软件即可显示隐藏的窗口。"));
}
