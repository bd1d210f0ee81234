#pragma once

#include "audiolib/output_backend.h"

#include <memory>
#include <span>

namespace audiolib {

// One output of the system's table: its name (which tests pick it by), how to make it, and
// whether its sound server is there, asked of the one made.
struct OutputBackendRow {
    const char* name;
    std::unique_ptr<OutputBackend> (*make)();
    bool (*here)(OutputBackend&);
};

// This system's outputs in order of preference; the last one is always there. A new output is
// registered by its row in output_backend_table_linux.cpp or output_backend_table_windows.cpp.
std::span<const OutputBackendRow> outputBackends();

template <typename Backend> std::unique_ptr<OutputBackend> makeBackend() {
    return std::make_unique<Backend>();
}

// For a row whose backend tells by itself whether its server answers.
template <typename Backend> bool backendAvailable(OutputBackend& backend) {
    return static_cast<Backend&>(backend).available();
}

// For the last row: there whether or not a server answers.
inline bool alwaysThere(OutputBackend&) {
    return true;
}

} // namespace audiolib
