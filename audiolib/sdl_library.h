#pragma once

#include <SDL.h>

namespace audiolib {

// The SDL2 functions the SDL output uses, bound from libSDL2 when first asked for: the library is
// only the fallback where no sound server answers, and loading it with the many libraries it
// needs would slow every start.
struct SdlLibrary {
    decltype(&::SDL_SetHint) SetHint;
    decltype(&::SDL_InitSubSystem) InitSubSystem;
    decltype(&::SDL_QuitSubSystem) QuitSubSystem;
    decltype(&::SDL_GetCurrentAudioDriver) GetCurrentAudioDriver;
    decltype(&::SDL_GetNumAudioDevices) GetNumAudioDevices;
    decltype(&::SDL_GetAudioDeviceName) GetAudioDeviceName;
    decltype(&::SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&::SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&::SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&::SDL_GetAudioDeviceStatus) GetAudioDeviceStatus;
};

// The bound functions; null when libSDL2 or one of them cannot be found.
const SdlLibrary* sdlLibrary();

} // namespace audiolib
