/*
 * Decodes the images of an icon file held in memory through Qt's "ico" reader and gathers them
 * into one QIcon.
 */
#include "toolkit/icon_file.h"

#include <QBuffer>
#include <QImageReader>
#include <QPixmap>

std::vector<QImage> ReadIconFile(const QByteArray& bytes) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    std::vector<QImage> images;
    // A failed jump ends the loop, while an image that reads as null is merely skipped.
    for (int i = 0; i < reader.imageCount() && reader.jumpToImage(i); ++i) {
        const QImage image = reader.read();
        if (!image.isNull())
            images.push_back(image);
    }
    return images;
}

QIcon IconFromIconFile(const QByteArray& bytes) {
    QIcon icon;
    for (const QImage& image : ReadIconFile(bytes))
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}
