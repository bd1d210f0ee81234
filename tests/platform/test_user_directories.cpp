/*
 * Checks which directories count as writable, where the user's configuration and state belong, and
 * how missing private directories are made. The lookups depend on environment variables, so each
 * test sets them through ScopedEnvironment, which puts the old values back when its scope ends.
 * The write check runs through asOrdinaryUser, because root's rights would hide the effect of the
 * permission bits. Files and directories are made inside a TempDir.
 */
#include "platform/user_directories.h"
#include "tests/platform/ordinary_user.h"
#include "tests/platform/temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr fs::perms kOpenToAll = fs::perms::all;
// Everyone may list and enter, nobody may write: mode 0555.
constexpr fs::perms kReadOnlyForAll = fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
public:
    // The old value is copied before the new one is set, since setenv may invalidate the pointer
    // getenv gave. The name is kept as a pointer only, so it must outlive the object, as a string
    // literal does.
    ScopedEnvironment(const char* name, const char* value)
        : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value);
    }
    // A variable that was not set before is removed again instead of being left empty.
    ~ScopedEnvironment() { set(old_ ? old_->c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void set(const char* value) {
        // Null and "" differ: null removes the variable, "" sets it to an empty value. The tests
        // use both.
        if (value)
            ::setenv(name_, value, 1);
        else
            ::unsetenv(name_);
    }

    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(WritableDirectory, OnlyADirectoryThisUserMayWriteInCounts) {
    struct Row {
        const char* name;
        const char* entry; // created in a folder open to all; nullptr: that folder itself
        bool isFile;
        fs::perms rights;
        bool writable;
    };
    const Row rows[] = {
        {"a directory open to all", "d", false, kOpenToAll, true},
        {"a directory nobody but root may write", "d", false, kReadOnlyForAll, false},
        {"a file, however open", "f", true, kOpenToAll, false},
        {"nothing of that name", "gone", false, kOpenToAll, false},
    };
    // A trial run: a negative result means the rights could not be dropped, and the read-only row
    // would then prove nothing.
    if (asOrdinaryUser([] { return 0; }) < 0) {
        GTEST_SKIP() << "cannot drop root's rights here";
    }
    TempDir dir;
    // The ordinary user has to pass through this folder to reach the entry, so a private one would
    // make every row read as not writable.
    fs::permissions(dir.path(), kOpenToAll);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path entry = dir / row.entry;
        if (row.isFile)
            writeBytes(entry, "");
        else if (std::string(row.entry) != "gone")
            fs::create_directory(entry);
        // The "gone" row has created nothing, and this form of permissions throws for a missing
        // path.
        if (fs::exists(entry))
            fs::permissions(entry, row.rights);
        // The answer travels back as a number, so the bool becomes 1 or 0, which also stays apart
        // from the negative failure value.
        const int result = asOrdinaryUser([&] { return isWritableDirectory(entry) ? 1 : 0; });
        EXPECT_EQ(result, row.writable ? 1 : 0);
        std::error_code ignored;
        // Gives the owner full rights again before the removal, so 0555 becomes 0755. The error is
        // ignored because the "gone" row has nothing to change.
        fs::permissions(entry, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(entry);
    }
}

TEST(UserConfigDirectory, FollowsXdgConfigHomeElseTheHomeFolder) {
    ScopedEnvironment home("HOME", "/home/host");
    {
        ScopedEnvironment config("XDG_CONFIG_HOME", "/srv/host-config");
        EXPECT_EQ(userConfigDirectory(), fs::path("/srv/host-config"));
    }
    // The inner object has already restored the caller's own value by now, so the variable must be
    // removed explicitly for the fallback to HOME to show.
    ScopedEnvironment config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(userConfigDirectory(), fs::path("/home/host/.config"));
}

// Names that are not UTF-8 (GBK bytes here) come back as the same bytes; a relative
// XDG_CONFIG_HOME is ignored, as the standard says.
TEST(UserConfigDirectory, KeepsTheBytesOfNamesThatAreNotUtf8) {
    const struct {
        const char* home;
        const char* config; // nullptr: not set
        const char* expected;
    } rows[] = {
        {"/home/\xD6\xF7\xB2\xA5", nullptr, "/home/\xD6\xF7\xB2\xA5/.config"},
        {"/home/host", "/srv/\xC5\xE4\xD6\xC3", "/srv/\xC5\xE4\xD6\xC3"},
        {"/home/host", "relative/config", "/home/host/.config"},
    };
    for (const auto& row : rows) {
        ScopedEnvironment home("HOME", row.home);
        ScopedEnvironment config("XDG_CONFIG_HOME", row.config);
        // On POSIX native() is the stored byte string itself, so the comparison is byte for byte,
        // with no conversion between.
        EXPECT_EQ(userConfigDirectory().native(), std::string(row.expected)) << row.expected;
    }
}

TEST(UserStateDirectory, FollowsAnAbsoluteXdgStateHomeElseTheHomeFolder) {
    const struct {
        const char* home;
        const char* state; // nullptr: not set
        const char* expected;
    } rows[] = {
        {"/home/host", "/srv/host-state", "/srv/host-state"},
        {"/home/host", nullptr, "/home/host/.local/state"},
        {"/home/host", "", "/home/host/.local/state"},
        {"/home/host", "relative/state", "/home/host/.local/state"},
        {"/home/\xD6\xF7\xB2\xA5", nullptr, "/home/\xD6\xF7\xB2\xA5/.local/state"},
    };
    for (const auto& row : rows) {
        ScopedEnvironment home("HOME", row.home);
        ScopedEnvironment state("XDG_STATE_HOME", row.state);
        // An empty value must act like an unset one and a relative one must be ignored; in both
        // cases the result is built from HOME.
        EXPECT_EQ(userStateDirectory().native(), std::string(row.expected)) << row.expected;
    }
}

// A home that the environment does not give (unset, or not an absolute path) is the one the
// password database knows.
TEST(UserDirectories, WithoutAUsableHomeThePasswordEntryCounts) {
    const passwd* user = ::getpwuid(::getuid());
    if (!user || !user->pw_dir || user->pw_dir[0] != '/') {
        GTEST_SKIP() << "this user has no home directory in the password database";
    }
    // Copies the name out at once, because getpwuid returns storage that a later call may
    // overwrite, and the functions under test may make such a call.
    const fs::path entry = user->pw_dir;
    ScopedEnvironment config("XDG_CONFIG_HOME", nullptr);
    ScopedEnvironment state("XDG_STATE_HOME", nullptr);
    // The cast gives the list one element type; a bare nullptr beside string literals would not
    // let the compiler deduce it.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        ScopedEnvironment home("HOME", value);
        EXPECT_EQ(userConfigDirectory(), entry / ".config") << (value ? value : "unset");
        EXPECT_EQ(userStateDirectory(), entry / ".local" / "state") << (value ? value : "unset");
    }
}

TEST(PrivateDirectories, MissingOnesAreMadeForTheUserAloneAndExistingOnesKept) {
    TempDir dir;
    fs::create_directory(dir / "kept");
    // Set explicitly because the mode of a new directory is cut by the umask. Exactly 0777 is
    // needed to show that the call leaves an existing directory's rights alone.
    fs::permissions(dir / "kept", kOpenToAll);
    const fs::path target = dir / "kept" / "config" / "soundboard";
    ASSERT_TRUE(createPrivateDirectories(target));
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(fs::status(dir / "kept").permissions(), kOpenToAll);
    // Both missing levels must be 0700, the one in between as well as the last.
    EXPECT_EQ(fs::status(dir / "kept" / "config").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(createPrivateDirectories(target)) << "a second call fails on what is there";

    writeBytes(dir / "file", "");
    // A plain file is refused both as the target itself and as a parent on the way to it.
    EXPECT_FALSE(createPrivateDirectories(dir / "file"));
    EXPECT_FALSE(createPrivateDirectories(dir / "file" / "below"));
}
