#include "platform/executable_dir.h"

std::filesystem::path executableDirectory() {
    std::error_code error;
    // The kernel's link to the executable that this process runs, already absolute and free
    // of symbolic links, however the program was started.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return executable.parent_path();
}
