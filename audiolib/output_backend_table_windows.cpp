#include "audiolib/output_backend_table.h"
#include "audiolib/wasapi_backend.h"

namespace audiolib {
namespace {

constexpr OutputBackendRow kBackends[] = {
    // The Windows audio engine; where it does not answer, only device 0 (no sound) opens.
    {"wasapi", &makeBackend<WasapiBackend>, &alwaysThere},
};

} // namespace

std::span<const OutputBackendRow> outputBackends() {
    return kBackends;
}

} // namespace audiolib
