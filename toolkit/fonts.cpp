#include "toolkit/fonts.h"

#include <QApplication>

void InstallFaceSubstitutions() {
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
