// Build tool: writes the image of an icon file (.ico) that has the size asked for as a PNG, for
// the icon theme of an installed copy. Reads the icon the way the window does.
#include "toolkit/icon_file.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: icon_png ICON_FILE SIZE PNG_FILE\n", stderr);
        return 2;
    }
    QFile icon(QString::fromLocal8Bit(argv[1]));
    if (!icon.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "icon_png: cannot read %s\n", argv[1]);
        return 1;
    }
    const int size = std::atoi(argv[2]);
    for (const QImage& image : ReadIconFile(icon.readAll())) {
        if (image.width() == size && image.height() == size) {
            return image.save(QString::fromLocal8Bit(argv[3]), "PNG") ? 0 : 1;
        }
    }
    std::fprintf(stderr, "icon_png: %s holds no %d × %d image\n", argv[1], size, size);
    return 1;
}
