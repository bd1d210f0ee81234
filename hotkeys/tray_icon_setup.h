#pragma once

#include <QByteArray>

class QWidget;

// The window's icon in the system tray: any mouse action on it hides or shows the window.

// The tray icon reported a mouse action (its kind does not matter): one toggle.
void OnTrayEvent(int kind);

// Puts the window's icon, made from icon-file bytes, into the system tray with the hint about F6;
// it lives as long as the window. Bytes that make no icon leave the tray empty.
void InstallTrayIcon(QWidget& window, const QByteArray& iconFile);

inline constexpr char kTrayTooltip[] = "鸣岚音效大师，按F6键打开/关闭";
