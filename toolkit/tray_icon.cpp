#include "toolkit/tray_icon.h"

TrayIcon::TrayIcon(const QIcon& icon, const QString& tooltip, QObject* owner)
    : QObject(owner)
    , icon_(new QSystemTrayIcon(icon, this)) {
    icon_->setToolTip(tooltip);
    connect(icon_, &QSystemTrayIcon::activated, this, &TrayIcon::onActivated);
    icon_->show();
}

void TrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        Q_EMIT activated(LeftReleased);
        break;
    case QSystemTrayIcon::DoubleClick:
        // Qt reports the first release as Trigger, then DoubleClick, and swallows the second
        // release: it is reported here.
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
