#include "audiolib/board_microphone.h"

#include "audiolib/board_microphone_pulse.h"

namespace audiolib {

std::unique_ptr<BoardMicrophone> BoardMicrophone::start(Options options, Notice notice) {
    return startPulseBoardMicrophone(std::move(options), std::move(notice));
}

} // namespace audiolib
