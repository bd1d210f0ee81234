#pragma once

// The audio library's C interface: output devices, memory and file streams of MPEG audio, and the
// channel controls. Every function returns 0 on failure; handles are non-zero and never reused.

#include "audiolib/bass_export.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One output device as BASS_GetDeviceInfo describes it. The texts stay valid for the whole process.
typedef struct BASS_DEVICEINFO {
    const char* name;
    const char* driver;
    uint32_t flags;
} BASS_DEVICEINFO;

// Bits of BASS_DEVICEINFO::flags.
#define BASS_DEVICEINFO_ENABLED 1u // the device can be opened
#define BASS_DEVICEINFO_DEFAULT 2u // the system's default output
#define BASS_DEVICEINFO_OPEN 4u    // output is open on this device

// Attributes of BASS_ChannelSetAttribute.
#define BASS_ATTRIBUTE_VOLUME 2u // volume factor, 0 silent, 1 as recorded

// Opens output on a device: 0 no sound, 1 the system default, 2 and up each output device,
// -1 the system default. Fails when the device does not exist or output is already open.
BASS_EXPORT int BASS_Init(int device, uint32_t freq, uint32_t flags, void* win, const void* dsguid);
// Stops and frees every stream and closes the output.
BASS_EXPORT int BASS_Free(void);
BASS_EXPORT int BASS_GetDeviceInfo(uint32_t device, BASS_DEVICEINFO* info);
// mem 1: `file` points at bytes read in place (they must outlive the stream); mem 0: a file path.
BASS_EXPORT uint32_t BASS_StreamCreateFile(int mem, const void* file, uint64_t offset,
                                           uint64_t length, uint32_t flags);
BASS_EXPORT int BASS_StreamFree(uint32_t handle);
BASS_EXPORT int BASS_ChannelPlay(uint32_t handle, int restart);
BASS_EXPORT int BASS_ChannelStop(uint32_t handle);
BASS_EXPORT int BASS_ChannelSetAttribute(uint32_t handle, uint32_t attrib, float value);

#ifdef __cplusplus
}
#endif
