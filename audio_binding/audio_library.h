#pragma once

// The program's binding of the audio library bass.dll: the library travels inside the program,
// is written next to the executable when missing, and is loaded at run time. Every call goes
// through one table of function pointers, each bound by name on its first call; tests install a
// recording fake table instead.

#include "audiolib/bass.h"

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

// The process-wide table. Unless replaced, each entry loads bass.dll (from the executable's
// directory first, then by the system's search) and looks its function up by name on the first
// call; a missing library or function is fatal.
AudioLibrary& Audio();

// The table that binds the real library by name.
const AudioLibrary& BoundAudioLibrary();

// Puts `table` in place of Audio() for its lifetime, then restores the table it replaced.
class AudioLibraryOverride {
public:
    explicit AudioLibraryOverride(const AudioLibrary& table);
    ~AudioLibraryOverride();
    AudioLibraryOverride(const AudioLibraryOverride&) = delete;
    AudioLibraryOverride& operator=(const AudioLibraryOverride&) = delete;

private:
    AudioLibrary previous_;
};

// Creation step 1: writes the embedded bass.dll into the executable's directory when no file of
// that name is there, then marks the file hidden where the file system keeps DOS attributes.
// Neither result is looked at.
void ExtractAudioLibrary();
