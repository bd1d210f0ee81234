#pragma once

#include "audiolib/board_microphone.h"

namespace audiolib {

// The microphone as a node of PipeWire's own graph, owned by this process's connection (so it
// goes when the process does, however it ends), with the host's microphone linked into it.
std::unique_ptr<BoardMicrophone> startPipeWireBoardMicrophone(BoardMicrophone::Options options,
                                                              BoardMicrophone::Notice notice);

} // namespace audiolib
