#pragma once

// The program's binding of the audio library bass.dll: the library travels inside the program,
// is written into the program's directory when missing, and is loaded at run time. Every call
// goes through one table of function pointers, each bound by name on its first call; tests put a
// recording fake table in its place.

#include "audiolib/bass.h"
#include "platform/replaceable.h"

#include <cstdint>
#include <filesystem>
#include <span>

struct AudioLibrary {
    decltype(&::BASS_Init) BASS_Init;
    decltype(&::BASS_Free) BASS_Free;
    decltype(&::BASS_GetDeviceInfo) BASS_GetDeviceInfo;
    decltype(&::BASS_StreamCreateFile) BASS_StreamCreateFile;
    decltype(&::BASS_StreamFree) BASS_StreamFree;
    decltype(&::BASS_ChannelPlay) BASS_ChannelPlay;
    decltype(&::BASS_ChannelStop) BASS_ChannelStop;
    decltype(&::BASS_ChannelSetAttribute) BASS_ChannelSetAttribute;
};

// The table that binds the real library by name: each entry loads bass.dll (from the directory
// given to ExtractAudioLibrary first, then by the system's search) and looks its function up by
// name on the first call; a missing library or function is fatal.
const AudioLibrary& BoundAudioLibrary();

// The process-wide table the program calls, BoundAudioLibrary() unless a ScopedOverride replaces
// it.
extern Replaceable<const AudioLibrary*> audioLibrary;
inline const AudioLibrary& Audio() {
    return *audioLibrary.get();
}

// Creation step 1: writes `image` (the program's embedded bass.dll) into `directory` when no whole
// library for this system is there (nothing, or what an interrupted write or a stray copy left),
// then marks the file hidden where the file system keeps DOS attributes, and makes `directory` the
// first place the library is loaded from. A failed write stops nothing: when the library then
// cannot be loaded, the fatal error names the write's failure as its cause.
void ExtractAudioLibrary(const std::filesystem::path& directory,
                         std::span<const std::uint8_t> image);
