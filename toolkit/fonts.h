#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// Makes the window's face names render with installed faces that have the right style: a Hei
// face for "微软雅黑", a Kai face for "楷体", a Ming (Song) face for "宋体".
void InstallFaceSubstitutions();

// The faces above plus the default GUI font (12 pixels, the system's face) for the application.
void InstallApplicationFonts();

// A font of `pixels` character height; an empty face leaves the choice to the system.
QFont PixelFont(const QString& face, int pixels, bool bold = false);
