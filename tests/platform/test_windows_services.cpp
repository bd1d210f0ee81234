// The Win32 side of the system services: what differs from the POSIX one is the encoding of
// names (UTF-16 paths, code page 936), the file calls and the attributes.
#include "platform/atomic_file.h"
#include "platform/executable_dir.h"
#include "platform/file_attributes.h"
#include "platform/gbk_text.h"
#include "platform/ini_file.h"
#include "platform/shared_library.h"
#include "platform/user_directories.h"
#include "tests/platform/temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <windows.h>

namespace fs = std::filesystem;

namespace {

// A UTF-8 name as a path: the program's names reach the system as UTF-16.
fs::path utf8Path(const std::string& name) {
    return fs::path(std::u8string(name.begin(), name.end()));
}

DWORD attributesOf(const fs::path& path) {
    return GetFileAttributesW(path.c_str());
}

} // namespace

// The same bytes as on Linux, where iconv's GBK converts: the settings file must read the same on
// both systems.
TEST(GbkOnWindows, EncodesAsTheSettingsFileKeepsIt) {
    struct Row {
        const char* utf8;
        std::optional<std::string> gbk;
    };
    const Row rows[] = {
        {"abc", "abc"},
        {"设置", "\xC9\xE8\xD6\xC3"},
        {"通道", "\xCD\xA8\xB5\xC0"},
        {"€", "\x80"},
        {"〇", "\xA9\x96"},
        {"·—Ａ￥", "\xA1\xA4\xA1\xAA\xA3\xC1\xA3\xA4"},
        {"😀", std::nullopt},            // beyond GBK
        {"\xEE\x80\x80", std::nullopt}, // U+E000: the code page's, not GBK's
        {"\xC2\x80", std::nullopt},     // a control character without a GBK byte
        {"\xFF", std::nullopt},         // not UTF-8
        {"设\xE8", std::nullopt},       // cut off
    };
    for (const Row& row : rows) {
        EXPECT_EQ(encodeGbk(row.utf8), row.gbk) << row.utf8;
    }
}

TEST(GbkOnWindows, DecodesEveryByteThatStartsNoCharacterAsReplacement) {
    const std::string r = "\xEF\xBF\xBD"; // U+FFFD
    struct Row {
        std::string gbk;
        std::string utf8;
    };
    const Row rows[] = {
        {"\xC9\xE8\xD6\xC3", "设置"},
        {"[\xC9\xE8\xD6\xC3]=\xCD\xA8", "[设置]=通"},
        {"\x80", "€"},
        {"\xC9", r},                  // a lead byte at the end
        {"\xC9 x", r + " x"},         // a lead byte before a blank
        {"\xFF\x41", r + "A"},        // no lead byte
        {"\x81\x30", r + "0"},        // a four-byte GB 18030 form
        {"\xA1\x40", r + "@"},        // a user-defined pair of the code page
        {"\xAA\xA1", r + r},          // an unassigned pair: each byte replaced
        {"\x81\x7F", r + "\x7F"},     // 0x7F is never a second byte
        {"\xA1\xA1\xA3\xA4", "　￥"}, // full-width space and yen
    };
    GbkDecoder decoder;
    for (const Row& row : rows) {
        EXPECT_EQ(decoder.decode(row.gbk), row.utf8) << row.utf8;
    }
}

TEST(SettingsFileOnWindows, ChineseNamesAndValuesRoundTripInGbkWithCrLf) {
    TempDir dir;
    const fs::path folder = dir.path() / utf8Path("音效 板");
    fs::create_directory(folder);
    const fs::path file = folder / utf8Path("配置.ini");
    ASSERT_TRUE(writeProfileString(file, "设置", "通道", "耳机 B"));
    ASSERT_TRUE(writeProfileString(file, "设置", "音量", "80"));
    EXPECT_EQ(readBytes(file), "[\xC9\xE8\xD6\xC3]\r\n\xCD\xA8\xB5\xC0=\xB6\xFA\xBB\xFA B\r\n"
                               "\xD2\xF4\xC1\xBF=80\r\n");
    EXPECT_EQ(readProfileString(file, "设置", "通道"), "耳机 B");
    EXPECT_EQ(readProfileString(file, "设置", "音量"), "80");
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(SettingsFileOnWindows, AHiddenFileStaysHiddenAndAReadOnlyOneKeepsItsValue) {
    TempDir dir;
    const fs::path hidden = dir / "hidden.ini";
    writeBytes(hidden, "[a]\r\nk=1\r\n");
    ASSERT_TRUE(SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(writeProfileString(hidden, "a", "k", "2"));
    EXPECT_EQ(readProfileString(hidden, "a", "k"), "2");
    EXPECT_TRUE(attributesOf(hidden) & FILE_ATTRIBUTE_HIDDEN);

    const fs::path locked = dir / "locked.ini";
    writeBytes(locked, "[a]\r\nk=1\r\n");
    ASSERT_TRUE(SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(writeProfileString(locked, "a", "k", "2"));
    EXPECT_EQ(readBytes(locked), "[a]\r\nk=1\r\n");
    SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(SettingsFileOnWindows, WhatIsNoFileReadsEmptyAndIsNotReplaced) {
    TempDir dir;
    fs::create_directory(dir / "配置.ini");
    EXPECT_EQ(readProfileString(dir / "配置.ini", "设置", "通道"), "");
    EXPECT_FALSE(writeProfileString(dir / "配置.ini", "设置", "通道", "2"));
    EXPECT_TRUE(fs::is_directory(dir / "配置.ini"));

    // A pipe with nobody writing: the read must not wait for it.
    const wchar_t* pipeName = L"\\\\.\\pipe\\soundboard-settings-test";
    HANDLE pipe = CreateNamedPipeW(pipeName, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                   4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    EXPECT_EQ(readProfileString(fs::path(pipeName), "设置", "通道"), "");
    CloseHandle(pipe);
}

TEST(AtomicFileOnWindows, ReplacesTheWholeFileAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path file = dir.path() / utf8Path("bass.dll");
    ASSERT_TRUE(writeFileAtomically(file, "first"));
    ASSERT_TRUE(writeFileAtomically(file, std::string(100000, 'x')));
    EXPECT_EQ(readBytes(file), std::string(100000, 'x'));
    fs::create_directory(dir / "in the way");
    std::error_code failure;
    EXPECT_FALSE(writeFileAtomically(dir / "in the way", "x", fs::perms::unknown, &failure));
    EXPECT_TRUE(failure);
    EXPECT_FALSE(writeFileAtomically(dir / "missing" / "file", "x"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(FileAttributesOnWindows, TellWhatIsThereAndMarkHiddenAlone) {
    TempDir dir;
    const fs::path file = dir.path() / utf8Path("库.dll");
    writeBytes(file, "12345");
    fs::create_directory(dir / "folder");

    EXPECT_FALSE(nothingAt(file));
    EXPECT_FALSE(nothingAt(dir / "folder"));
    EXPECT_TRUE(nothingAt(dir / "gone"));
    EXPECT_TRUE(nothingAt(dir / "gone" / "deeper"));
    EXPECT_EQ(regularFileSize(file), 5);
    EXPECT_EQ(regularFileSize(dir / "folder"), -1);
    EXPECT_EQ(regularFileSize(dir / "gone"), -1);

    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    markHidden(file);
    // (Wine reports every file as archived.)
    EXPECT_EQ(attributesOf(file) & ~static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    markHidden(dir / "gone"); // nothing there: nothing happens
    EXPECT_TRUE(nothingAt(dir / "gone"));
}

TEST(UserDirectoriesOnWindows, WritableFoldersAndTheRoamingAndLocalFolders) {
    TempDir dir;
    writeBytes(dir / "file", "x");
    EXPECT_TRUE(isWritableDirectory(dir.path()));
    EXPECT_FALSE(isWritableDirectory(dir / "file"));
    EXPECT_FALSE(isWritableDirectory(dir / "gone"));
    // The check leaves nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    const fs::path deep = dir.path() / utf8Path("音效") / "soundboard";
    EXPECT_TRUE(createPrivateDirectories(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(createPrivateDirectories(deep)); // already there
    EXPECT_FALSE(createPrivateDirectories(dir / "file" / "below"));

    const wchar_t* appData = _wgetenv(L"APPDATA");
    ASSERT_NE(appData, nullptr);
    EXPECT_TRUE(fs::equivalent(userConfigDirectory(), fs::path(appData)));
    const wchar_t* localAppData = _wgetenv(L"LOCALAPPDATA");
    ASSERT_NE(localAppData, nullptr);
    EXPECT_TRUE(fs::equivalent(userStateDirectory(), fs::path(localAppData)));
}

TEST(SharedLibraryOnWindows, LoadsByNameAndFindsExportsOnly) {
    SharedLibrary kernel("kernel32.dll");
    ASSERT_TRUE(kernel.loaded());
    EXPECT_NE(kernel.symbol("GetTickCount64"), nullptr);
    EXPECT_EQ(kernel.symbol("NoSuchFunction"), nullptr);

    TempDir dir;
    writeBytes(dir / "bass.dll", "not a library");
    EXPECT_FALSE(SharedLibrary(dir / "bass.dll").loaded());
    const SharedLibrary missing(dir.path() / utf8Path("缺少.dll"));
    EXPECT_FALSE(missing.loaded());
    EXPECT_NE(missing.error().find("缺少.dll"), std::string::npos) << missing.error();
    EXPECT_EQ(missing.symbol("BASS_Init"), nullptr);
}

// The loader's own file check: a bass.dll cut short by a crash or a full disk must be written
// again rather than loaded.
TEST(LibraryFileCheckOnWindows, TellsAWholeDllFromEverythingElse) {
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::string dll = readBytes(fs::path(system) / "kernel32.dll");
    ASSERT_GT(dll.size(), 4096u);
    wchar_t self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);

    TempDir dir;
    struct Row {
        const char* name;
        std::optional<std::string> bytes; // nothing: no file of that name
        LibraryFileCheck check;
    };
    const Row rows[] = {
        {"whole.dll", dll, LibraryFileCheck::Loadable},
        {"empty.dll", "", LibraryFileCheck::CutShort},
        {"headers-only.dll", dll.substr(0, 1024), LibraryFileCheck::CutShort},
        {"half.dll", dll.substr(0, dll.size() / 2), LibraryFileCheck::CutShort},
        {"text.dll", "not a library\r\n", LibraryFileCheck::NotALibrary},
        {"program.dll", readBytes(self), LibraryFileCheck::ForeignLibrary},
        {"missing.dll", std::nullopt, LibraryFileCheck::Missing},
    };
    for (const Row& row : rows) {
        if (row.bytes) {
            writeBytes(dir / row.name, *row.bytes);
        }
        EXPECT_EQ(checkLibraryFile(dir / row.name), row.check) << row.name;
    }
    fs::create_directory(dir / "folder.dll");
    EXPECT_EQ(checkLibraryFile(dir / "folder.dll"), LibraryFileCheck::NotAFile);
}

TEST(ExecutableDirectoryOnWindows, HoldsTheRunningProgram) {
    const fs::path directory = executableDirectory();
    ASSERT_TRUE(directory.is_absolute());
    EXPECT_TRUE(fs::exists(directory / "test_windows_services.exe"));
}
