#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <vector>

// Reads the images of an icon file (.ico): 32-bit images with an alpha channel, older ones with
// an AND mask, and PNG-compressed entries. Bytes that are no icon file give no images.
std::vector<QImage> ReadIconFile(const QByteArray& bytes);

// All images of the icon file as one icon; a null icon when the bytes hold none.
QIcon IconFromIconFile(const QByteArray& bytes);
