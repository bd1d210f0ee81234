/*
 * Checks how RemoteOptionsOf settles the page, the network and its address from a saved settings
 * file and the command line. The first test is a table: each row writes its own settings file in a
 * fresh directory, passes its arguments after a program name and compares three results. The
 * second test names a file that does not exist.
 */
#include "remote/remote_options.h"
#include "tests/platform/temp_dir.h"

#include <gtest/gtest.h>

namespace {

// 配置.ini in GBK with CR LF, as the board writes it: the device's section, then the page's.
std::string settingsWith(std::string_view networkValue) {
    // Hex escapes keep the GBK bytes independent of this source file's own encoding.
    std::string bytes = "[\xc9\xe8\xd6\xc3]\r\n\xcd\xa8\xb5\xc0=2\r\n";
    // Only a null data pointer leaves the section out; an empty string that is not null would
    // still write it, with nothing after the equals sign.
    if (networkValue.data())
        bytes += "[\xcd\xf8\xd2\xb3\xd2\xa3\xbf\xd8]\r\n\xbe\xd6\xd3\xf2\xcd\xf8=" +
                 std::string(networkValue) + "\r\n";
    return bytes;
}

TEST(RemoteOptions, TheNetworkIsOffUnlessTheHostSaysSo) {
    struct Case {
        const char* name;
        const char* saved; // the page's value in 配置.ini; null: no such section
        QStringList arguments;
        bool page, network;
        const char* address; // "" for this machine's own
    };
    // A value that is not accepted, such as a broadcast address, is expected to leave the network
    // off, not on at a default address. The command line outranks the file: a saved 1 with
    // --no-lan gives off.
    const Case cases[] = {
        {"nothing said", nullptr, {}, true, false, ""},
        {"saved on", "1", {}, true, true, ""},
        {"saved off", "0", {}, true, false, ""},
        {"saved address", "192.0.2.5", {}, true, true, "192.0.2.5"},
        {"saved nonsense", "yes please", {}, true, false, ""},
        {"every interface is not one", "0.0.0.0", {}, true, false, ""},
        {"a short form is not an address", "10.1", {}, true, false, ""},
        {"broadcast", "255.255.255.255", {}, true, false, ""},
        {"saved IPv6 address", "fd00::5", {}, true, true, "fd00::5"},
        {"IPv6 unspecified", "::", {}, true, false, ""},
        {"command line on", nullptr, {"--lan"}, true, true, ""},
        {"command line address", nullptr, {"--lan=127.0.0.2"}, true, true, "127.0.0.2"},
        {"command line 0 is off", nullptr, {"--lan=0"}, true, false, ""},
        {"command line off wins", "1", {"--no-lan"}, true, false, ""},
        {"the last one counts",
         nullptr,
         {"--lan", "--no-lan", "--lan=198.51.100.1"},
         true,
         true,
         "198.51.100.1"},
        {"no page at all", "1", {"--no-page"}, false, true, ""},
        {"other arguments ignored", nullptr, {"--toggle", "lan"}, true, false, ""},
    };
    for (const Case& c : cases) {
        const TempDir directory;
        const auto settings = directory / "配置.ini";
        // Building a string_view from a null char pointer is undefined, so a null row passes a
        // default view, whose data() is null.
        writeBytes(settings,
                   settingsWith(c.saved ? std::string_view(c.saved) : std::string_view()));
        const RemoteOptions options =
            RemoteOptionsOf(QStringList{QStringLiteral("soundboard")} + c.arguments, settings);
        EXPECT_EQ(options.page, c.page) << c.name;
        EXPECT_EQ(options.network, c.network) << c.name;
        EXPECT_EQ(options.networkAddress.toString(), QString::fromLatin1(c.address)) << c.name;
    }
}

TEST(RemoteOptions, AMissingSettingsFileIsNothingSaid) {
    const TempDir directory;
    const RemoteOptions options =
        RemoteOptionsOf({QStringLiteral("soundboard")}, directory / "x.ini");
    EXPECT_TRUE(options.page);
    EXPECT_FALSE(options.network);
}

} // namespace
