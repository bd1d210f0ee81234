#include "toolkit/tray_icon.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace {

// Qt draws an icon in an X11 tray host (the system-tray protocol) with a small window of its
// own, of this class. It reports the press of a button as an activation; the mouse events of that
// window are watched instead, so that only releases over the icon count.
constexpr char kEmbeddedIconClass[] = "QSystemTrayIconSys";

bool AnyEmbeddedIcon() {
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits(kEmbeddedIconClass))
            return true;
    return false;
}

} // namespace

TrayIcon::TrayIcon(const QIcon& icon, const QString& tooltip, QObject* owner)
    : QObject(owner)
    , icon_(new QSystemTrayIcon(icon, this)) {
    icon_->setToolTip(tooltip);
    connect(icon_, &QSystemTrayIcon::activated, this, &TrayIcon::onActivated);
#ifndef Q_OS_WIN
    // The embedded icon's window is made when a tray host appears, maybe long after this.
    // (Windows has no such window: its shell reports whole clicks, see onActivated.)
    qApp->installEventFilter(this);
#endif
    icon_->show();
}

void TrayIcon::showMessage(const QString& title, const QString& message) {
    icon_->showMessage(title, message);
}

bool TrayIcon::isEmbeddedIcon(const QObject* object) const {
    if (!object->isWidgetType() || !object->inherits(kEmbeddedIconClass))
        return false;
    const auto* widget = static_cast<const QWidget*>(object);
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()) == icon_->geometry();
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseButtonRelease)
        return false;
    if (!isEmbeddedIcon(watched))
        return false;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    const Qt::MouseButton button = mouse->button();
    if (type == QEvent::MouseButtonPress) {
        pressed_ = button;
    } else if (type == QEvent::MouseButtonDblClick) {
        // The second press of a double click; its release follows as a release of its own.
        pressed_ = button;
        if (button == Qt::LeftButton)
            Q_EMIT activated(LeftDoubleClicked);
    } else {
        // The icon's window holds the mouse from the press on, so a release away from it
        // arrives here too, outside its rectangle.
        const bool over =
            static_cast<const QWidget*>(watched)->rect().contains(mouse->position().toPoint());
        const Qt::MouseButton released = std::exchange(pressed_, Qt::NoButton);
        if (over && button == released && button == Qt::LeftButton)
            Q_EMIT activated(LeftReleased);
        else if (over && button == released && button == Qt::RightButton)
            Q_EMIT activated(RightReleased);
    }
    return false;
}

void TrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason) {
    // An embedded icon's activations are its presses: its releases are reported instead.
    if (AnyEmbeddedIcon())
        return;
    // A tray host that speaks for itself (over D-Bus), like the Windows shell, reports whole
    // clicks.
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        Q_EMIT activated(LeftReleased);
        break;
    case QSystemTrayIcon::DoubleClick:
        // The first release comes as Trigger, then DoubleClick, and the second release is
        // swallowed: it is reported here.
        Q_EMIT activated(LeftDoubleClicked);
        Q_EMIT activated(LeftReleased);
        break;
    case QSystemTrayIcon::Context:
        Q_EMIT activated(RightReleased);
        break;
    default:
        break;
    }
}
