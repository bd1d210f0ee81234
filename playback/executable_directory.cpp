/*
 * Follows the /proc/self/exe link to the program's folder, or gives "." when that fails.
 */
#include "playback/executable_directory.h"

#include <filesystem>
#include <system_error>

std::string ExecutableDirectory() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : program.parent_path().string();
}
