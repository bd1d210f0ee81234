#include "app/wayland_notice.h"

#include "app/main_window.h"
#include "hotkeys/global_shortcut_portal.h"
#include "hotkeys/visibility_toggle.h"
#include "platform/display_session.h"
#include "toolkit/tray_icon.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <cstdio>

namespace {

// The name of the desktop entry, which the desktop knows the program by.
const QString kAppId = QStringLiteral("org.example.soundboard");

// The command a desktop's keyboard settings can run to flip the window: by its name where that
// finds this very program, else by its full path, quoted for a shell where it needs it.
QString ToggleCommand() {
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("soundboard"));
    QString program = QStringLiteral("soundboard");
    if (onPath.isEmpty() || QFileInfo(onPath).canonicalFilePath() != self) {
        program = self;
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_/.+-]+$"));
        if (!plain.match(program).hasMatch())
            program = QLatin1Char('\'') +
                      program.replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
                      QLatin1Char('\'');
    }
    return program + QStringLiteral(" --toggle");
}

// Whether the desktop can know this program by its menu entry: a desktop that grants global
// shortcuts only to programs it knows so (GNOME) refuses a copy run from where it was unpacked
// or built.
bool HasDesktopEntry() {
    return !QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                   kAppId + QStringLiteral(".desktop"))
                .isEmpty();
}

void TellHowToBindF6(MainWindow& window, GlobalShortcutPortal::Unavailable why) {
    const bool refused = why == GlobalShortcutPortal::Unavailable::Refused;
    const bool unknown = refused && !HasDesktopEntry();
    const QString command = ToggleCommand();
    QString reason = refused ? QStringLiteral("this Wayland desktop did not grant the board its "
                                              "global shortcut")
                             : QStringLiteral("this Wayland desktop offers programs no global "
                                              "shortcuts");
    if (unknown)
        reason += QStringLiteral(" (some desktops grant one only to an installed program, and "
                                 "this copy has no menu entry %1.desktop: installing the board "
                                 "gives it one)")
                      .arg(kAppId);
    const QString line =
        QStringLiteral("soundboard: %1, so F6 works only while an X11 window has the focus; to "
                       "hide and show the board from any application, bind F6 to the command "
                       "\"%2\" in the desktop's keyboard settings (custom shortcuts)\n")
            .arg(reason, command);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    auto* tray = window.findChild<TrayIcon*>();
    if (tray && QSystemTrayIcon::isSystemTrayAvailable())
        tray->showMessage(
            QString::fromUtf8("按F6键打开/关闭"),
            (refused ? QString::fromUtf8("此 Wayland 桌面没有为本软件设置全局快捷键，")
                     : QString::fromUtf8("此 Wayland 桌面不向程序提供全局快捷键，")) +
                (unknown ? QString::fromUtf8("（有的桌面只为已安装的程序设置全局快捷键，"
                                             "安装本软件即可）")
                         : QString()) +
                QString::fromUtf8("只有 X11 窗口获得焦点时 F6 键才起作用。要在任何程序中用 F6 "
                                  "隐藏/显示本软件，请在桌面的键盘设置中添加自定义快捷键 F6，"
                                  "命令为：%1")
                    .arg(command));
}

} // namespace

void BindF6OnWayland(MainWindow& window) {
    if (CurrentDisplaySession() != DisplaySession::Wayland)
        return;
    auto* portal =
        new GlobalShortcutPortal(QDBusConnection::sessionBus(), kAppId,
                                 {QStringLiteral("toggle-window"),
                                  QString::fromUtf8("显示或隐藏音效板"), QStringLiteral("F6")},
                                 &window);
    QObject::connect(portal, &GlobalShortcutPortal::activated, &window,
                     [] { F6Toggle(OnePressGate::Road::ShortcutService); });
    // Said once: a service that comes back and refuses again is not news.
    QObject::connect(
        portal, &GlobalShortcutPortal::unavailable, &window,
        [&window](GlobalShortcutPortal::Unavailable why) { TellHowToBindF6(window, why); },
        Qt::SingleShotConnection);
    portal->bind();
}
