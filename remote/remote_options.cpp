#include "remote/remote_options.h"

#include "platform/ini_file.h"

#include <QNetworkInterface>

namespace {

RemoteOptions optionsOfValue(const QString& value) {
    if (value == QLatin1String("1"))
        return {true, {}};
    const QHostAddress address(value);
    if (!address.isNull())
        return {true, address};
    return {};
}

} // namespace

RemoteOptions RemoteOptionsOf(const QStringList& arguments, const std::filesystem::path& settings) {
    RemoteOptions options = optionsOfValue(
        QString::fromStdString(readProfileString(settings, kRemoteSection, kRemoteNetworkKey)));
    // The first entry is the program's own name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--lan"))
            options = {true, {}};
        else if (argument.startsWith(QLatin1String("--lan=")))
            options = optionsOfValue(argument.mid(6));
        else if (argument == QLatin1String("--no-lan"))
            options = {};
    }
    return options;
}

QHostAddress OwnNetworkAddress() {
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.ip().isLoopback())
                return entry.ip();
    }
    return {};
}
