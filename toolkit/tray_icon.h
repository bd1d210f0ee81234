#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

// The window's icon in the system tray, with a tooltip and no menu. It reports three mouse
// actions on the icon, each as its kind: a release of the left button, a double click of the
// left button, and a release of the right button or a context-menu request. A double click is
// a release, a double click and a release. Where no tray is running yet, the icon appears as soon
// as one starts.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    enum Kind { LeftReleased = 1, LeftDoubleClicked = 2, RightReleased = 3 };

    TrayIcon(const QIcon& icon, const QString& tooltip, QObject* owner);

    QString tooltip() const { return icon_->toolTip(); }

Q_SIGNALS:
    void activated(int kind);

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon* icon_; // a child, so it goes with the tray icon
};
