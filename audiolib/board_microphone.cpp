#include "audiolib/board_microphone.h"

#include "audiolib/board_microphone_pipewire.h"
#include "audiolib/board_microphone_pulse.h"
#include "audiolib/pulse_server.h"

namespace audiolib {

namespace {
// How long the start asks which server serves PulseAudio's protocol. One that has not answered
// by then gets the modules, which PipeWire's pipewire-pulse takes as well.
constexpr std::chrono::milliseconds kServerQuestion{300};
} // namespace

std::unique_ptr<BoardMicrophone> BoardMicrophone::start(Options options, Notice notice) {
    if (whichPulseServer(kServerQuestion) == PulseServer::PipeWire) {
        return startPipeWireBoardMicrophone(std::move(options), std::move(notice));
    }
    return startPulseBoardMicrophone(std::move(options), std::move(notice));
}

} // namespace audiolib
