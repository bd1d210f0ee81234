#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

// The window's icon in the system tray, with a tooltip and no menu. It reports three mouse
// actions on the icon, each as its kind: a release of the left button, a double click of the
// left button, and a release of the right button or a context-menu request. A double click is
// a release, a double click and a release. A press reports nothing, and neither does a release
// away from the icon. Where no tray is running yet, the icon appears as soon as one starts.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    enum Kind { LeftReleased = 1, LeftDoubleClicked = 2, RightReleased = 3 };

    TrayIcon(const QIcon& icon, const QString& tooltip, QObject* owner);

    QString tooltip() const { return icon_->toolTip(); }
    // Shows a balloon message at the icon, where the tray host can show one.
    void showMessage(const QString& title, const QString& message);

Q_SIGNALS:
    void activated(int kind);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    bool isEmbeddedIcon(const QObject* object) const;

    QSystemTrayIcon* icon_; // a child, so it goes with the tray icon
    Qt::MouseButton pressed_ = Qt::NoButton;
};
