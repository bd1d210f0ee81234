#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <filesystem>

// Whether the page is also offered to the network (a phone), and where: off unless the host
// says so, in the settings file or on the command line.
struct RemoteOptions {
    bool page = true; // false: no page at all, nothing listens
    bool network = false;
    QHostAddress networkAddress; // null: this machine's own address on its network
};

// The settings file's section and key of the page; 设置/通道 are the device's, untouched here.
// The value "1" offers the page on the network, an IP address offers it on that address, any
// other value or none keeps it on this machine.
inline constexpr char kRemoteSection[] = "网页遥控";
inline constexpr char kRemoteNetworkKey[] = "局域网";

// From the settings file, then the command line, which wins: `--lan` turns the network on,
// `--lan=ADDRESS` on at that address, `--no-lan` off; `--no-page` serves no page at all.
RemoteOptions RemoteOptionsOf(const QStringList& arguments, const std::filesystem::path& settings);

// The first IPv4 address of a network interface that is up and not the loopback; null when
// there is none.
QHostAddress OwnNetworkAddress();
