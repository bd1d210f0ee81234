#pragma once

#include <filesystem>

// The directory that holds the running program's executable, as an absolute path; the empty
// path when the system cannot tell.
std::filesystem::path executableDirectory();
