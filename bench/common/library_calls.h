#pragma once

// The built audio library loaded by path, its functions looked up by name as the board's binding
// does, and the whole of a file read into memory (a clip to play from memory).

#include "audiolib/bass.h"

#include <vector>

namespace bench {

struct LibraryCalls {
    decltype(&BASS_Init) init;
    decltype(&BASS_Free) close;
    decltype(&BASS_GetDeviceInfo) info;
    decltype(&BASS_StreamCreateFile) create;
    decltype(&BASS_StreamFree) release;
    decltype(&BASS_ChannelPlay) play;
    decltype(&BASS_ChannelStop) stop;
    decltype(&BASS_ChannelSetAttribute) volume;
};

// Ends the process with 1, saying why on stderr, when the library does not load or lacks one.
LibraryCalls loadLibrary(const char* path);

std::vector<char> readFile(const char* path);

} // namespace bench
