#pragma once

#include "audiolib/board_microphone.h"

namespace audiolib {

// The microphone made of modules loaded into a server of PulseAudio's protocol.
std::unique_ptr<BoardMicrophone> startPulseBoardMicrophone(BoardMicrophone::Options options,
                                                           BoardMicrophone::Notice notice);

} // namespace audiolib
