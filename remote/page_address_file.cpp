/*
 * Publishes the page's address in a per-board file and reads it back for the command line. Writer
 * and reader derive the same path from the program's key, so they need no other contact, and the
 * reader believes the file only if something accepts a connection at the address.
 */
#include "remote/page_address_file.h"

#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QUrl>
#include <cstdio>

namespace {

constexpr int kAnswerWaitMs = 1000;

} // namespace

QString PageAddressFile() {
    // Hashing turns the key into a short name of fixed length that is valid in a path: 24
    // hexadecimal digits, 96 bits of the digest.
    const QByteArray digest = QCryptographicHash::hash(SingleInstance::keyOfThisProgram().toUtf8(),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(24);
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("soundboard-%1.page").arg(QString::fromLatin1(digest)));
}

bool WritePageAddress(const QString& address) {
    // QSaveFile writes to a temporary file and renames it in commit, so a reader never meets a
    // half-written address.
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
    // The trim takes off the newline that WritePageAddress added.
    const QByteArray line = file.readLine(256).trimmed();
    // A board that was killed leaves its file behind: only a page that answers counts.
    const QUrl address(QString::fromUtf8(line));
    QTcpSocket probe;
    probe.connectToHost(address.host(), quint16(address.port()));
    if (!address.isValid() || !probe.waitForConnected(kAnswerWaitMs)) {
        std::printf("FAIL: no board serves its page for this user and display (%s is gone)\n",
                    line.constData());
        return 1;
    }
    std::printf("%s\n", line.constData());
    return 0;
}
