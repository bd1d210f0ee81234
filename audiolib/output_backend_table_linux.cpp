#include "audiolib/output_backend_table.h"
#include "audiolib/pipewire_backend.h"
#include "audiolib/pulse_backend.h"
#include "audiolib/pulse_server.h"
#include "audiolib/sdl_backend.h"

namespace audiolib {
namespace {

// PipeWire is the sound server when it answers with sinks and PulseAudio's protocol is not served
// by PulseAudio's own daemon (where both run, the daemon drives the cards the desktop uses).
bool pipeWireServes(OutputBackend& backend) {
    constexpr std::chrono::milliseconds kPulseAnswerWait{200};
    return static_cast<PipeWireBackend&>(backend).available() &&
           whichPulseServer(kPulseAnswerWait) != PulseServer::PulseAudio;
}

constexpr OutputBackendRow kBackends[] = {
    // PipeWire itself, Debian's desktop server, pipewire-pulse included: it renders just in time,
    // with no queue to write over.
    {"pipewire", &makeBackend<PipeWireBackend>, &pipeWireServes},
    // A PulseAudio-protocol server: PulseAudio's own daemon (or one expected to start soon).
    {"pulse", &makeBackend<PulseBackend>, &backendAvailable<PulseBackend>},
    // SDL's own drivers where no server answers.
    {"sdl", &makeBackend<SdlBackend>, &alwaysThere},
};

} // namespace

std::span<const OutputBackendRow> outputBackends() {
    return kBackends;
}

} // namespace audiolib
