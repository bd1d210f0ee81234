/*
 * Decides whether the page is served and whether, and at which address, the network gets it too.
 * One parser reads both the settings value and the text after --lan=, and the command line then
 * overrides the result option by option. A separate helper looks through the machine's interfaces
 * for an address when none was named.
 */
#include "remote/remote_options.h"

#include "platform/ini_file.h"

#include <QNetworkInterface>

namespace {

// One address of this machine, written out in full: "0" or "10.1" would be read as 0.0.0.0 and
// 10.0.0.1, and the unspecified, broadcast and multicast addresses name no single interface.
bool isOneAddress(const QString& text, const QHostAddress& address) {
    if (address.isNull() || address.isBroadcast() || address.isMulticast() ||
        address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6)
        return false;
    // The dot count applies to IPv4 only, since IPv6 text is written with colons.
    return address.protocol() != QAbstractSocket::IPv4Protocol || text.count(u'.') == 3;
}

// Text that is neither 1 nor an accepted address gives the defaults, network off, so a mistyped
// --lan= value also cancels a network the settings file had turned on.
RemoteOptions optionsOfValue(const QString& value) {
    if (value == QLatin1String("1"))
        return {true, true, {}};
    const QHostAddress address(value);
    if (isOneAddress(value, address))
        return {true, true, address};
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
            options = {true, true, {}};
        else if (argument.startsWith(QLatin1String("--lan=")))
            options = optionsOfValue(argument.mid(6));
        else if (argument == QLatin1String("--no-lan"))
            options = {};
    }
    // Looked up after the loop, since each network option replaces the whole struct and would set
    // page back to true.
    if (arguments.contains(QLatin1String("--no-page")))
        options.page = false;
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
