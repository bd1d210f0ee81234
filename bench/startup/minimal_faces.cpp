// The second peer of the start-up benchmark: the smallest Qt Widgets window that shows one label
// in each of the board's three faces, through the substitutes the board installs for them.
#include "toolkit/fonts.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    InstallFaceSubstitutions();
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal faces"));
    window.resize(400, 470);
    auto* layout = new QVBoxLayout(&window);
    for (const char* face : {"微软雅黑", "楷体", "宋体"}) {
        auto* label = new QLabel(QStringLiteral("选择通道：") + QString::fromUtf8(face));
        label->setFont(PixelFont(QString::fromUtf8(face), 14, true));
        layout->addWidget(label);
    }
    window.show();
    return QApplication::exec();
}
