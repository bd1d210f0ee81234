/*
 * Checks whole-file writes and file attribute queries against real files in a temporary directory.
 * The write tests set up the files, call the writer, then compare bytes, permissions and links.
 * They also count directory entries, because a temporary file left behind would show up as one
 * entry too many.
 */
#include "platform/atomic_file.h"
#include "platform/file_attributes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Counts direct entries only: a subdirectory or a link is one entry, whatever is behind it.
std::size_t entriesIn(const fs::path& directory) {
    return std::size_t(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
}

// Mode 0755: 0700 for the owner, 0050 for the group and 0005 for others.
constexpr fs::perms kRunnable = fs::perms::owner_all | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec;

TEST(WriteFileAtomically, ANewFileGetsThePermissionsAskedForAReplacedOneKeepsItsOwn) {
    TempDir dir;
    ASSERT_TRUE(writeFileAtomically(dir / "new", "fresh", kRunnable));
    EXPECT_EQ(readBytes(dir / "new"), "fresh");
    EXPECT_EQ(fs::status(dir / "new").permissions(), kRunnable);

    // The old text is longer than the new one, so a tail left over from it would fail the
    // comparison. Its mode, 0600, differs from the 0755 asked for, which shows whose permissions
    // win.
    writeBytes(dir / "old", "an older text that is longer");
    fs::permissions(dir / "old", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(writeFileAtomically(dir / "old", "new", kRunnable));
    EXPECT_EQ(readBytes(dir / "old"), "new");
    EXPECT_EQ(fs::status(dir / "old").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(entriesIn(dir.path()), 2u) << "no temporary file is left behind";
}

TEST(WriteFileAtomically, ASymbolicLinkStaysAndItsTargetIsReplaced) {
    TempDir dir;
    fs::create_directory(dir / "real");
    writeBytes(dir / "real" / "file", "old");
    // A relative target is resolved from the directory that holds the link, not from the working
    // directory.
    fs::create_symlink("real/file", dir / "link");
    ASSERT_TRUE(writeFileAtomically(dir / "link", "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(readBytes(dir / "real" / "file"), "new");
    EXPECT_EQ(entriesIn(dir / "real"), 1u);
}

TEST(WriteFileAtomically, AFailureLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    fs::create_directory(dir / "in the way");
    EXPECT_FALSE(writeFileAtomically(dir / "in the way", "new"));
    EXPECT_TRUE(fs::is_directory(dir / "in the way"));
    EXPECT_FALSE(writeFileAtomically(dir / "missing" / "file", "new"));
    // The one entry is the directory in the way: the failed write into a missing folder did not
    // create that folder.
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(WriteFileAtomically, ALinkWhoseTargetIsMissingGetsItsTargetCreated) {
    TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_symlink("real/file", dir / "link");
    // The created target counts as a new file, so it gets the permissions asked for.
    ASSERT_TRUE(writeFileAtomically(dir / "link", "new", kRunnable));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(readBytes(dir / "real" / "file"), "new");
    EXPECT_EQ(fs::status(dir / "real" / "file").permissions(), kRunnable);
    EXPECT_EQ(entriesIn(dir / "real"), 1u);
}

// The reason a write failed is the system's, for the error box that reports it.
TEST(WriteFileAtomically, AFailureSaysWhy) {
    TempDir dir;
    fs::create_directory(dir / "in the way");
    // The link names itself, so following it never reaches a file.
    fs::create_symlink("loop", dir / "loop");
    const struct {
        fs::path file;
        std::errc reason;
    } rows[] = {
        {dir / "in the way", std::errc::is_a_directory},
        {dir / "missing" / "file", std::errc::no_such_file_or_directory},
        {dir / "loop", std::errc::too_many_symbolic_link_levels},
    };
    for (const auto& row : rows) {
        std::error_code failure;
        EXPECT_FALSE(writeFileAtomically(row.file, "new", fs::perms::unknown, &failure));
        // Error codes are equal only when value and category both match, so the writer has to
        // report in the generic category that make_error_code uses.
        EXPECT_EQ(failure, std::make_error_code(row.reason)) << row.file;
    }
    // The two entries are the directory and the looping link.
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

// Names are the system's bytes: a folder named in GBK (not UTF-8) is written into, not another
// folder whose name a detour through text would make of it.
TEST(WriteFileAtomically, WritesIntoAFolderWhoseNameIsNotUtf8) {
    TempDir dir;
    const fs::path folder = dir / "\xD2\xF4\xD0\xA7"; // 音效 in GBK
    fs::create_directory(folder);
    ASSERT_TRUE(writeFileAtomically(folder / "bass.dll", "library"));
    EXPECT_EQ(readBytes(folder / "bass.dll"), "library");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
    EXPECT_EQ(entriesIn(folder), 1u);
}

// Links are not followed here: a dangling one still counts as something there, and a link to an
// empty file gives -1, not 0. The size is -1 for whatever is not a regular file, so 0 always means
// a real empty file.
TEST(FileAttributes, NothingAtAndTheSizeOfARegularFile) {
    TempDir dir;
    writeBytes(dir / "empty", "");
    writeBytes(dir / "three", "abc");
    fs::create_directory(dir / "directory");
    fs::create_symlink("nowhere", dir / "dangling");
    fs::create_symlink("empty", dir / "to empty");
    const struct {
        const char* name;
        bool nothing;
        long long size;
    } cases[] = {
        {"missing", true, -1},    {"empty", false, 0},     {"three", false, 3},
        {"directory", false, -1}, {"dangling", false, -1}, {"to empty", false, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nothingAt(dir / c.name), c.nothing) << c.name;
        EXPECT_EQ(regularFileSize(dir / c.name), c.size) << c.name;
    }
}

} // namespace
