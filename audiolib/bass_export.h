#pragma once

// Marks the library's entry points for export; everything else in the library stays hidden.
// Consumers that include the API header see plain declarations.
#if defined(AUDIOLIB_BUILDING)
#if defined(_WIN32)
#define BASS_EXPORT __declspec(dllexport)
#else
#define BASS_EXPORT __attribute__((visibility("default")))
#endif
#else
#define BASS_EXPORT
#endif
