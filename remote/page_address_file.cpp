#include "remote/page_address_file.h"

#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <cstdio>

QString PageAddressFile() {
    const QByteArray digest = QCryptographicHash::hash(SingleInstance::keyOfThisProgram().toUtf8(),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(24);
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("soundboard-%1.page").arg(QString::fromLatin1(digest)));
}

bool WritePageAddress(const QString& address) {
    QSaveFile file(PageAddressFile());
    return file.open(QIODevice::WriteOnly) && file.write(address.toUtf8() + '\n') > 0 &&
           file.commit();
}

void RemovePageAddress() {
    QFile::remove(PageAddressFile());
}

int PrintPageAddress() {
    QFile file(PageAddressFile());
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("FAIL: no board serves its page for this user and display\n");
        return 1;
    }
    const QByteArray line = file.readLine(256).trimmed();
    std::printf("%s\n", line.constData());
    return 0;
}
