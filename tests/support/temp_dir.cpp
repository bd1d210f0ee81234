/*
 * Gives tests a private directory and whole-file helpers. A constructor either stores the path of
 * a directory it has just created or throws, so the destructor removes only what this object made.
 * Writing throws on failure, while reading a file that cannot be opened gives an empty string.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#ifdef _WIN32
#include <process.h>
#endif
#include <fstream>
#include <iterator>
#include <stdexcept>

TempDir::TempDir()
    : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& base) {
#ifdef _WIN32
    // No mkdtemp: a name of this process and a counter, taken when the directory is new.
    static unsigned counter = 0;
    const std::string process = std::to_string(::_getpid());
    for (unsigned attempt = 0; attempt < 1000 && path_.empty(); ++attempt) {
        // create_directory returns false for a name already there, and the loop moves on to the
        // next number. The counter is static, so later objects do not retry names this process has
        // used.
        const auto candidate =
            base / ("soundboard-test-" + process + "-" + std::to_string(++counter));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
        }
    }
    if (path_.empty()) {
        throw std::runtime_error("cannot create a temporary directory");
    }
#else
    std::string pattern = (base / "soundboard-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so pattern must be writable and afterwards holds the
    // real name.
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    path_ = pattern;
#endif
}

TempDir::~TempDir() {
    // The error_code overloads report failure without throwing; an exception leaving a destructor
    // would end the program.
    std::error_code error;
    // Tests take rights away from their folders; give them back so everything can go.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, error)) {
        // The iterator enters a folder when it advances, after this body has run, so a locked
        // subfolder is open again by then.
        if (entry.is_directory(error)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
        }
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(path_, error);
}

void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write fixture " + file.string());
    }
}

std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
