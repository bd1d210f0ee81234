#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <vector>

// Reads every image of an icon file (.ico) that Qt's icon reader decodes: bitmap entries of any
// depth, 32-bit ones with their alpha channel, and PNG-compressed entries. Bytes that are no icon
// file, and entries that are cut short, give no images.
std::vector<QImage> ReadIconFile(const QByteArray& bytes);

// All images of the icon file as one icon; a null icon when the bytes hold none.
QIcon IconFromIconFile(const QByteArray& bytes);
