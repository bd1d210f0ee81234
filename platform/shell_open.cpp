#include "platform/shell_open.h"

#include <QProcess>
#include <QString>
#include <QStringList>

bool shellOpen(std::string_view address) {
    // xdg-open takes any argument that starts with "-" as an option, and no address does.
    if (address.empty() || address.front() == '-') {
        return false;
    }
    // The argument list goes to the new process as it is; no shell sees the address, so its
    // blanks, quotes, ";" or "$(…)" stay part of it and run nothing.
    return QProcess::startDetached(
        QStringLiteral("xdg-open"),
        {QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size()))});
}
