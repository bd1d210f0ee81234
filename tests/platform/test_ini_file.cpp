/*
 * Checks reading and writing a single key of an INI file whose names are GBK bytes on disk while
 * callers pass UTF-8 text. Tables of cases put bytes into a temporary directory, call the reader
 * or the writer and compare the whole file byte for byte. Write cases also read the value back, so
 * both functions must agree on which line a name means. The other tests cover missing or unusual
 * files, refused input, permissions, ownership and links. Permission cases may run their attempt
 * in a child process, which reports by exit code.
 */
#include "platform/ini_file.h"
#include "tests/platform/ordinary_user.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The settings file's names as GBK bytes on disk.
const std::string S = "\xC9\xE8\xD6\xC3";      // 设置
const std::string K = "\xCD\xA8\xB5\xC0";      // 通道
const std::string Other = "\xC6\xE4\xCB\xFB";  // 其他
const std::string Volume = "\xD2\xF4\xC1\xBF"; // 音量
const std::string FullWidthThree = "\xA3\xB3"; // ３
const std::string kBom = "\xEF\xBB\xBF";       // UTF-8 byte-order mark

// The seed is fixed and the generator's sequence is set by the C++ standard, so equal sizes give
// equal bytes. The GarbageKept case relies on this: it calls the function once for the file before
// the write and once for the file after it.
std::string garbage(std::size_t size) {
    std::mt19937 random(20240501);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

std::vector<std::string> directoryEntries(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order, so the names are sorted to compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// The content is the raw file, mostly GBK, while section, key and expected value are UTF-8 as a
// caller sees them.
struct ReadCase {
    const char* name;
    std::string content;
    std::string section;
    std::string key;
    std::string expected;
};

class ReadProfileString : public testing::TestWithParam<ReadCase> {};

// A missing section, a missing key and an empty value all give the same empty text, so a caller
// cannot tell them apart.
TEST_P(ReadProfileString, GivesTheValueOrTheEmptyText) {
    const ReadCase& c = GetParam();
    TempDir dir;
    writeBytes(dir / "配置.ini", c.content);
    EXPECT_EQ(readProfileString(dir / "配置.ini", c.section, c.key), c.expected);
    EXPECT_EQ(readBytes(dir / "配置.ini"), c.content) << "reading changed the file";
}

// Values come back as text, not numbers: "-3abc" and 99999999999 are returned whole. Blanks around
// names and values go, and so does a matching pair of double quotes, but a lone quote stays. Only
// the first section of a name is searched, so a key found only in its second copy gives the empty
// text. Lines are split with GBK characters in mind: a lead byte 81 just before CR LF must not
// swallow the line end, or the section header after it would be lost.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadProfileString,
    testing::Values(
        ReadCase{"CrLf", "[" + S + "]\r\n" + K + "=3\r\n", "设置", "通道", "3"},
        ReadCase{"Lf", "[" + S + "]\n" + K + "=3\n", "设置", "通道", "3"},
        ReadCase{"NoFinalNewline", "[" + S + "]\r\n" + K + "=3", "设置", "通道", "3"},
        ReadCase{"Empty", "", "设置", "通道", ""},
        ReadCase{"EmptyValue", "[" + S + "]\r\n" + K + "=\r\n", "设置", "通道", ""},
        ReadCase{"KeyWithoutEquals", "[" + S + "]\r\n" + K + "\r\n", "设置", "通道", ""},
        ReadCase{"NoSuchSection", "[" + Other + "]\r\n" + K + "=3\r\n", "设置", "通道", ""},
        ReadCase{"NoSuchKey", "[" + S + "]\r\n" + Volume + "=3\r\n", "设置", "通道", ""},
        ReadCase{"KeyBeforeAnySection", K + "=3\r\n[" + S + "]\r\n", "设置", "通道", ""},
        ReadCase{"KeyInTheNextSection", "[" + S + "]\r\n[" + Other + "]\r\n" + K + "=3\r\n", "设置",
                 "通道", ""},
        ReadCase{"SectionTwiceFirstCounts",
                 "[" + S + "]\r\n" + K + "=1\r\n[" + S + "]\r\n" + K + "=2\r\n", "设置", "通道",
                 "1"},
        ReadCase{"SectionTwiceKeyOnlyInSecond",
                 "[" + S + "]\r\n" + Volume + "=1\r\n[" + S + "]\r\n" + K + "=2\r\n", "设置",
                 "通道", ""},
        ReadCase{"KeyTwiceFirstCounts", "[" + S + "]\r\n" + K + "=1\r\n" + K + "=2\r\n", "设置",
                 "通道", "1"},
        ReadCase{"FullWidthValue", "[" + S + "]\r\n" + K + "=  " + FullWidthThree + "\r\n", "设置",
                 "通道", "３"},
        ReadCase{"DigitsThenLetters", "[" + S + "]\r\n" + K + "=-3abc\r\n", "设置", "通道",
                 "-3abc"},
        ReadCase{"BeyondThirtyTwoBits", "[" + S + "]\r\n" + K + "=99999999999\r\n", "设置", "通道",
                 "99999999999"},
        ReadCase{"Letters", "[" + S + "]\r\n" + K + "=abc\r\n", "设置", "通道", "abc"},
        ReadCase{"BlanksAroundEverything", "  [ " + S + " ]  \r\n\t" + K + " \t= \t7 8 \t\r\n",
                 "设置", "通道", "7 8"},
        ReadCase{"QuotesAreDropped", "[" + S + "]\r\n" + K + "=\"5\"\r\n", "设置", "通道", "5"},
        ReadCase{"SingleQuoteKept", "[" + S + "]\r\n" + K + "=\"5\r\n", "设置", "通道", "\"5"},
        ReadCase{"TextAfterTheBracket", "[" + S + "] ; note\r\n" + K + "=4\r\n", "设置", "通道",
                 "4"},
        ReadCase{"AsciiCaseIgnored", "[Settings]\r\nChannel=6\r\n", "SETTINGS", "channel", "6"},
        ReadCase{"UnicodeCaseNotFolded", "[" + S + "]\r\n\xC3\x80=1\r\n", "设置", "\xC3\xA0", ""},
        // The second byte of a GBK character may be an ASCII letter; 乤 (81 61) is not 丄 (81 41).
        ReadCase{"TrailBytesNotFolded", "[" + S + "]\r\n\x81\x61=1\r\n", "设置", "丄", ""},
        // 81 5D is 乚, not a closing bracket, so this line opens no section.
        ReadCase{"BracketInsideCharacter", "[" + S + "\x81]\r\n" + K + "=3\r\n", "设置", "通道",
                 ""},
        ReadCase{"Utf8InsteadOfGbk", "[设置]\r\n通道=3\r\n", "设置", "通道", ""},
        ReadCase{"CutCharacterBeforeLineEnd", "x\x81\r\n[" + S + "]\r\n" + K + "=4\r\n", "设置",
                 "通道", "4"},
        ReadCase{"BinaryGarbage", garbage(4096), "设置", "通道", ""},
        ReadCase{"GarbageThenSection", garbage(4096) + "\n[" + S + "]\r\n" + K + "=4\r\n", "设置",
                 "通道", "4"},
        ReadCase{"NulBytes", "[" + S + "]\r\n" + std::string("\0\0", 2) + "\r\n" + K + "=5", "设置",
                 "通道", "5"},
        ReadCase{"TenMegabytes",
                 std::string(10 * 1024 * 1024, 'x') + "\r\n[" + S + "]\r\n" + K + "=9\r\n", "设置",
                 "通道", "9"},
        ReadCase{"NotGbkName", "[" + S + "]\r\n" + K + "=1\r\n", "设置", "😀", ""},
        ReadCase{"ByteOrderMarkSkipped", kBom + "[" + S + "]\r\n" + K + "=3\r\n", "设置", "通道",
                 "3"},
        ReadCase{"ByteOrderMarkOnlyAtTheStart", "\r\n" + kBom + "[" + S + "]\r\n" + K + "=3\r\n",
                 "设置", "通道", ""}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(ReadProfileStringFile, MissingFileGivesEmptyAndIsNotCreated) {
    TempDir dir;
    EXPECT_EQ(readProfileString(dir / "配置.ini", "设置", "通道"), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "配置.ini"));
}

// On Linux a directory can be opened for reading and fails only at the read, so a successful open
// alone does not mean there is a file.
TEST(ReadProfileStringFile, DirectoryGivesEmpty) {
    TempDir dir;
    std::filesystem::create_directory(dir / "配置.ini");
    EXPECT_EQ(readProfileString(dir / "配置.ini", "设置", "通道"), "");
}

// Opening a pipe for reading normally blocks until a writer appears. None ever does here, so a
// reader that waited would hang the test instead of failing it.
TEST(ReadProfileStringFile, PipeGivesEmptyWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "配置.ini").c_str(), 0600), 0);
    EXPECT_EQ(readProfileString(dir / "配置.ini", "设置", "通道"), "");
}

// Here before and after are the complete bytes of the file, so a change outside the key's line
// fails the case as well.
struct WriteCase {
    const char* name;
    std::optional<std::string> before; // nothing: no file
    std::string section;
    std::string key;
    std::string value;
    std::string after;
};

class WriteProfileString : public testing::TestWithParam<WriteCase> {};

// Besides the bytes, this reads the value back and lists the directory, where a temporary file
// left behind would appear next to the settings file.
TEST_P(WriteProfileString, ChangesOnlyTheKeyLine) {
    const WriteCase& c = GetParam();
    TempDir dir;
    if (c.before) {
        writeBytes(dir / "配置.ini", *c.before);
    }
    EXPECT_TRUE(writeProfileString(dir / "配置.ini", c.section, c.key, c.value));
    EXPECT_EQ(readBytes(dir / "配置.ini"), c.after);
    EXPECT_EQ(readProfileString(dir / "配置.ini", c.section, c.key), c.value);
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"配置.ini"});
}

// Holds what a rewrite could easily normalise by mistake: a comment, mixed LF and CR LF, blanks
// around names and values, and the bytes FF FE, which are not GBK. It ends inside the wanted
// section, so a key line appended to it belongs there.
const std::string kKept = "; note\n[" + Other + "]\nA = 1\n\n[" + S + "]\r\n  x=\xFF\xFE \r\n";

// The written line has no blanks around the equals sign and ends in CR LF, whatever its neighbours
// use: " = 3" with LF becomes "=2" with CR LF. A new key goes after the section's last filled
// line, so the blank line before the next header stays where it was. If the text before an added
// line lacks a newline, CR LF is put in first. With two sections or two keys of one name the first
// is changed, the same one the reader finds. A key that matches apart from case takes the caller's
// spelling.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteProfileString,
    testing::Values(
        WriteCase{"NewFile", std::nullopt, "设置", "通道", "2", "[" + S + "]\r\n" + K + "=2\r\n"},
        WriteCase{"NegativeNumber", std::nullopt, "设置", "通道", "-1",
                  "[" + S + "]\r\n" + K + "=-1\r\n"},
        WriteCase{"EmptyFile", "", "设置", "通道", "2", "[" + S + "]\r\n" + K + "=2\r\n"},
        WriteCase{"Replace", "[" + S + "]\r\n" + K + "=3\r\n", "设置", "通道", "2",
                  "[" + S + "]\r\n" + K + "=2\r\n"},
        WriteCase{"SameValue", "[" + S + "]\r\n" + K + "=2\r\n", "设置", "通道", "2",
                  "[" + S + "]\r\n" + K + "=2\r\n"},
        WriteCase{"ReplaceKeepsOtherLines", kKept + K + " = 3\nz=y\n\n[x]\nz=1", "设置", "通道",
                  "2", kKept + K + "=2\r\nz=y\n\n[x]\nz=1"},
        WriteCase{"ReplaceLastLineWithoutNewline", "[" + S + "]\n" + K + "=3", "设置", "通道", "2",
                  "[" + S + "]\n" + K + "=2\r\n"},
        WriteCase{"AddKeyAtSectionEnd",
                  "[" + S + "]\r\n" + Volume + "=5\r\n\r\n[" + Other + "]\r\nx=1\r\n", "设置",
                  "通道", "2",
                  "[" + S + "]\r\n" + Volume + "=5\r\n" + K + "=2\r\n\r\n[" + Other +
                      "]\r\nx=1\r\n"},
        WriteCase{"AddKeyAfterHeaderWithoutNewline", "[" + S + "]", "设置", "通道", "2",
                  "[" + S + "]\r\n" + K + "=2\r\n"},
        WriteCase{"AddKeyToFirstOfTwoSections", "[" + S + "]\r\n[" + S + "]\r\n" + K + "=1\r\n",
                  "设置", "通道", "2",
                  "[" + S + "]\r\n" + K + "=2\r\n[" + S + "]\r\n" + K + "=1\r\n"},
        WriteCase{"ReplaceFirstOfTwoKeys", "[" + S + "]\r\n" + K + "=1\r\n" + K + "=3\r\n", "设置",
                  "通道", "2", "[" + S + "]\r\n" + K + "=2\r\n" + K + "=3\r\n"},
        WriteCase{"AddSectionAtFileEnd", "[" + Other + "]\nx=1\n", "设置", "通道", "2",
                  "[" + Other + "]\nx=1\n[" + S + "]\r\n" + K + "=2\r\n"},
        WriteCase{"AddSectionAfterLastLineWithoutNewline", "[" + Other + "]\nx=1", "设置", "通道",
                  "2", "[" + Other + "]\nx=1\r\n[" + S + "]\r\n" + K + "=2\r\n"},
        WriteCase{"CaseIgnoredKeyWrittenAsGiven", "[SETTINGS]\r\nCHANNEL=1\r\n", "settings",
                  "channel", "2", "[SETTINGS]\r\nchannel=2\r\n"},
        WriteCase{"Utf8FileKeptAndGbkAdded", "[设置]\n通道=3\n", "设置", "通道", "2",
                  "[设置]\n通道=3\n[" + S + "]\r\n" + K + "=2\r\n"},
        WriteCase{"GarbageKept", garbage(4096), "设置", "通道", "2",
                  garbage(4096) + "\r\n[" + S + "]\r\n" + K + "=2\r\n"},
        WriteCase{"ByteOrderMarkKept", kBom + "[" + S + "]\r\n" + K + "=3\r\n", "设置", "通道", "2",
                  kBom + "[" + S + "]\r\n" + K + "=2\r\n"},
        WriteCase{"ByteOrderMarkAloneKept", kBom, "设置", "通道", "2",
                  kBom + "[" + S + "]\r\n" + K + "=2\r\n"},
        WriteCase{"ByteOrderMarkBeforeOtherSection", kBom + "[" + Other + "]\r\n", "设置", "通道",
                  "2", kBom + "[" + Other + "]\r\n[" + S + "]\r\n" + K + "=2\r\n"},
        WriteCase{"TenMegabytesKept", std::string(10 * 1024 * 1024, 'x') + "\n", "设置", "通道",
                  "2", std::string(10 * 1024 * 1024, 'x') + "\n[" + S + "]\r\n" + K + "=2\r\n"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// Each row would be lost or misread on the way back. A "]" ends the header early, an "=" ends the
// key early, and a key that starts with "[" looks like a header. The reader trims outer blanks,
// and a line break in the value would add a second line. The emoji has no GBK code, and the lone
// byte FF is not valid UTF-8.
TEST(WriteProfileStringFile, RefusesWhatCouldNotBeReadBack) {
    struct Refused {
        std::string section, key, value;
    };
    const Refused refused[] = {
        {"", "通道", "2"},        {"设置", "", "2"},
        {"设]置", "通道", "2"},   {"设置", "通=道", "2"},
        {"设置", "[通道]", "2"},  {" 设置", "通道", "2"},
        {"设置", "通道 ", "2"},   {"设置", "通道", "2\r\n通道=3"},
        {"设置", "通\n道", "2"},  {"设置", "通道", "😀"},
        {"设置", "通道", "\xFF"},
    };
    TempDir dir;
    const std::string before = "[" + S + "]\r\n" + K + "=3\r\n";
    writeBytes(dir / "配置.ini", before);
    for (const Refused& r : refused) {
        EXPECT_FALSE(writeProfileString(dir / "配置.ini", r.section, r.key, r.value))
            << r.section << " / " << r.key << " / " << r.value;
    }
    // Checked after the whole loop, so none of the refused rows may have touched the file.
    EXPECT_EQ(readBytes(dir / "配置.ini"), before);
    // The refusal has to come before the file is created, or an empty one would be left behind.
    EXPECT_FALSE(writeProfileString(dir / "new.ini", "设置", "通道", "😀"));
    EXPECT_FALSE(std::filesystem::exists(dir / "new.ini"));
}

TEST(WriteProfileStringFile, DirectoryInTheWayFailsAndStays) {
    TempDir dir;
    std::filesystem::create_directory(dir / "配置.ini");
    EXPECT_FALSE(writeProfileString(dir / "配置.ini", "设置", "通道", "2"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "配置.ini"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "配置.ini"));
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"配置.ini"});
}

// The writer creates a missing file but not a missing folder.
TEST(WriteProfileStringFile, MissingDirectoryFails) {
    TempDir dir;
    EXPECT_FALSE(writeProfileString(dir / "gone" / "配置.ini", "设置", "通道", "2"));
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{});
}

namespace fs = std::filesystem;

// What an ordinary user may do in the directory and with the file, for the cases below.
constexpr fs::perms kReadOnly =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
// Mode 0666, made from the 0444 above plus write for all three classes.
constexpr fs::perms kReadWriteAll =
    kReadOnly | fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
// Mode 0755: others may list and enter the directory but cannot create, rename or remove entries
// in it.
constexpr fs::perms kDirectoryReadOnly = kReadOnly | fs::perms::owner_exec | fs::perms::group_exec |
                                         fs::perms::others_exec | fs::perms::owner_write;
// Mode 0777, under which any user may replace entries, so only the file's own mode can stand in
// the way.
constexpr fs::perms kDirectoryOpen = kDirectoryReadOnly | kReadWriteAll;

struct WriteRightsCase {
    const char* name;
    fs::perms directory; // as root, an ordinary user has the "others" rights
    fs::perms file;
    bool asThisUser = false; // written by the test's own user (root here), whom the system lets
                             // write anything, instead of an ordinary one
};

// GoogleTest finds this through the type's namespace. Without it, a failure would print the case
// as raw bytes.
void PrintTo(const WriteRightsCase& rights, std::ostream* out) {
    *out << rights.name;
}

class WriteProfileStringRights : public testing::TestWithParam<WriteRightsCase> {};

// A settings file that cannot be written keeps its value, whether the directory or the file
// itself refuses the write: the next start uses the old value.
TEST_P(WriteProfileStringRights, FileThatMayNotBeWrittenKeepsItsValue) {
    TempDir dir;
    const auto file = dir / "配置.ini";
    const std::string before = "[" + S + "]\r\n" + K + "=3\r\n";
    // The file is written first and restricted afterwards, and the directory comes last, since the
    // steps before it need access through it.
    writeBytes(file, before);
    fs::permissions(file, GetParam().file);
    fs::permissions(dir.path(), GetParam().directory);
    // A user who is not root has the owner's rights: take write away from the owner as well.
    if (::geteuid() != 0 || GetParam().asThisUser) {
        // Write for others marks the cases where writing is meant to be allowed. The directory
        // 0755 lacks it and becomes 0555, while 0777 stays as it is.
        if ((GetParam().directory & fs::perms::others_write) == fs::perms::none) {
            fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::remove);
        }
        if ((GetParam().file & fs::perms::others_write) == fs::perms::none) {
            fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
        }
    }
    // Gives 0 when the write was refused as expected, 1 when the file could not be read and 2 when
    // the write went through. A number is used because this may run in a forked child, where a
    // failed assertion would not reach the parent's results.
    const auto attempt = [&] {
        if (readProfileString(file, "设置", "通道") != "3") {
            return 1; // the file itself must stay readable, or the case proves nothing
        }
        return writeProfileString(file, "设置", "通道", "2") ? 2 : 0;
    };
    // Run directly, the attempt keeps the rights of the test's user. For root the system would let
    // the write pass, so the refusal has to come from the writer itself.
    const int result = GetParam().asThisUser ? attempt() : asOrdinaryUser(attempt);
    // Gives the owner full access again so that the directory's contents can be removed. This has
    // to stand before the skip below, which leaves the test at once.
    fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
    // Only asOrdinaryUser gives a negative result, so this never hides a failed attempt made
    // directly.
    if (result < 0) {
        GTEST_SKIP() << "cannot drop root's rights here";
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readBytes(file), before);
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"配置.ini"});
}

// The second row matters most for a writer that replaces files by renaming: a rename needs rights
// on the directory only, so an open directory would let it replace a read-only file.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteProfileStringRights,
    testing::Values(WriteRightsCase{"ReadOnlyDirectory", kDirectoryReadOnly, kReadWriteAll},
                    WriteRightsCase{"ReadOnlyFileInWritableDirectory", kDirectoryOpen, kReadOnly},
                    WriteRightsCase{"BothReadOnly", kDirectoryReadOnly, kReadOnly},
                    WriteRightsCase{"ReadOnlyFileForThisUser", kDirectoryOpen, kReadOnly, true}),
    [](const testing::TestParamInfo<WriteRightsCase>& info) { return info.param.name; });

// A rewrite keeps the file's owner and group, which only root may give away: the file of another
// user, written by root, stays that user's.
TEST(WriteProfileStringFile, KeepsTheOwnerOfAnotherUsersFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may write a file that stays another user's";
    }
    constexpr uid_t kNobody = 65534;
    TempDir dir;
    const auto file = dir / "配置.ini";
    writeBytes(file, "[" + S + "]\r\n" + K + "=3\r\n");
    // Changing the owner needs root, which the skip above makes sure of.
    ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(writeProfileString(file, "设置", "通道", "2"));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kNobody);
    // The mask drops the file type bits from the mode. 0640 is read and write for the owner plus
    // read for the group, as set above.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(readBytes(file), "[" + S + "]\r\n" + K + "=2\r\n");
}

// The mode is 0600, narrower than new files usually get, so a replacement made with default
// permissions would show.
TEST(WriteProfileStringFile, KeepsPermissions) {
    TempDir dir;
    const auto file = dir / "配置.ini";
    writeBytes(file, "[" + S + "]\r\n" + K + "=3\r\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
    ASSERT_TRUE(writeProfileString(file, "设置", "通道", "2"));
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(WriteProfileStringFile, WritesThroughASymbolicLink) {
    TempDir dir;
    std::filesystem::create_directory(dir / "real");
    writeBytes(dir / "real" / "配置.ini", "[" + S + "]\r\n" + K + "=3\r\n");
    std::filesystem::create_symlink("real/配置.ini", dir / "配置.ini");
    ASSERT_TRUE(writeProfileString(dir / "配置.ini", "设置", "通道", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "配置.ini"));
    // The bytes are read from the real path, not through the link, which proves that the target
    // itself was changed.
    EXPECT_EQ(readBytes(dir / "real" / "配置.ini"), "[" + S + "]\r\n" + K + "=2\r\n");
}

// A link whose target is missing (a settings file kept elsewhere that was deleted): the first write
// creates the target as it would create a missing file, through a chain of links too.
TEST(WriteProfileStringFile, CreatesTheMissingTargetOfASymbolicLink) {
    TempDir dir;
    std::filesystem::create_directory(dir / "real");
    std::filesystem::create_symlink("real/配置.ini", dir / "配置.ini");
    // The chain is chain.ini, then the link 配置.ini, then real/配置.ini, which does not exist. The
    // first link is absolute and the second relative, so both ways of resolving a target are used.
    std::filesystem::create_symlink(dir / "配置.ini", dir / "chain.ini");
    // Reading through a link without a target gives the empty text, as for a missing file.
    EXPECT_EQ(readProfileString(dir / "配置.ini", "设置", "通道"), "");
    ASSERT_TRUE(writeProfileString(dir / "chain.ini", "设置", "通道", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "配置.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "chain.ini"));
    EXPECT_EQ(readBytes(dir / "real" / "配置.ini"), "[" + S + "]\r\n" + K + "=2\r\n");
    EXPECT_EQ(readProfileString(dir / "配置.ini", "设置", "通道"), "2");
}

// A folder whose name is not UTF-8 (GBK bytes, as a folder copied from a Chinese system has): the
// file is read and written in that folder, under its name as the system's bytes.
TEST(WriteProfileStringFile, WorksInAFolderWhoseNameIsNotUtf8) {
    TempDir dir;
    const std::filesystem::path folder = dir / "\xD2\xF4\xD0\xA7"; // 音效 in GBK
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(writeProfileString(folder / "配置.ini", "设置", "通道", "2"));
    EXPECT_EQ(readProfileString(folder / "配置.ini", "设置", "通道"), "2");
    // The first write created the file and this one replaces it, so both paths are tried in the
    // folder with the GBK name.
    ASSERT_TRUE(writeProfileString(folder / "配置.ini", "设置", "通道", "3"));
    EXPECT_EQ(readBytes(folder / "配置.ini"), "[" + S + "]\r\n" + K + "=3\r\n");
    // A name converted on the way would have left a second folder here.
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"\xD2\xF4\xD0\xA7"});
    EXPECT_EQ(directoryEntries(folder), std::vector<std::string>{"配置.ini"});
}

} // namespace
