#include "toolkit/fonts.h"

#include <QApplication>

void InstallFaceSubstitutions() {
#ifdef Q_OS_WIN
    // Windows has the faces themselves, under their English names too; where a system lacks one
    // (a western edition, Wine), the faces of the same style that it may have come next.
    QFont::insertSubstitutions(QStringLiteral("微软雅黑"),
                               {QStringLiteral("Microsoft YaHei"), QStringLiteral("SimHei")});
    QFont::insertSubstitutions(QStringLiteral("楷体"),
                               {QStringLiteral("KaiTi"), QStringLiteral("STKaiti")});
    QFont::insertSubstitutions(QStringLiteral("宋体"),
                               {QStringLiteral("SimSun"), QStringLiteral("NSimSun")});
#endif
    QFont::insertSubstitutions(QStringLiteral("微软雅黑"), {QStringLiteral("WenQuanYi Micro Hei"),
                                                            QStringLiteral("Noto Sans CJK SC")});
    QFont::insertSubstitutions(QStringLiteral("楷体"),
                               {QStringLiteral("AR PL UKai CN"), QStringLiteral("AR PL UKai TW")});
    QFont::insertSubstitutions(QStringLiteral("宋体"), {QStringLiteral("AR PL UMing CN"),
                                                        QStringLiteral("AR PL UMing TW")});
}

QFont PixelFont(const QString& face, int pixels, bool bold) {
    QFont font;
    if (!face.isEmpty())
        font.setFamilies({face});
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void InstallApplicationFonts() {
    InstallFaceSubstitutions();
    QApplication::setFont(PixelFont(QString(), 12));
}
