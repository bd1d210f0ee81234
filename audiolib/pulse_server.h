#pragma once

#include <chrono>

namespace audiolib {

// Which program serves PulseAudio's protocol here: none (no server answered in time), PulseAudio's
// own daemon, or PipeWire's pipewire-pulse.
enum class PulseServer { None, PulseAudio, PipeWire };

// Asks the PulseAudio-protocol server of this session (PULSE_SERVER, or the one in the runtime
// folder) for its name, waiting at most `wait`; never starts a server.
PulseServer whichPulseServer(std::chrono::milliseconds wait);

} // namespace audiolib
