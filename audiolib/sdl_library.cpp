/*
 * Opens the SDL2 shared library at run time and fills a table of function pointers from it.
 * Callers get the complete table or null, and the outcome of the first call serves for the rest of
 * the process.
 */
#include "audiolib/sdl_library.h"

#include "platform/shared_library.h"

namespace audiolib {
namespace {

template <typename F> bool bind(const SharedLibrary& library, const char* name, F& function) {
    // F is deduced from the table's field, so the untyped symbol takes the signature SDL.h
    // declares.
    function = reinterpret_cast<F>(library.symbol(name));
    return function != nullptr;
}

// Loaded once and never unloaded: its audio thread may run until the process exits.
const SdlLibrary* load() {
    static const auto* library = new SharedLibrary("libSDL2-2.0.so.0");
    if (!library->loaded()) {
        return nullptr;
    }
    static SdlLibrary sdl;
    // The chain stops at the first name not found and leaves the later fields null, so a partly
    // filled table is not handed out.
    const bool bound = bind(*library, "SDL_SetHint", sdl.SetHint) &&
                       bind(*library, "SDL_InitSubSystem", sdl.InitSubSystem) &&
                       bind(*library, "SDL_QuitSubSystem", sdl.QuitSubSystem) &&
                       bind(*library, "SDL_GetCurrentAudioDriver", sdl.GetCurrentAudioDriver) &&
                       bind(*library, "SDL_GetNumAudioDevices", sdl.GetNumAudioDevices) &&
                       bind(*library, "SDL_GetAudioDeviceName", sdl.GetAudioDeviceName) &&
                       bind(*library, "SDL_OpenAudioDevice", sdl.OpenAudioDevice) &&
                       bind(*library, "SDL_PauseAudioDevice", sdl.PauseAudioDevice) &&
                       bind(*library, "SDL_CloseAudioDevice", sdl.CloseAudioDevice) &&
                       bind(*library, "SDL_GetAudioDeviceStatus", sdl.GetAudioDeviceStatus);
    return bound ? &sdl : nullptr;
}

} // namespace

const SdlLibrary* sdlLibrary() {
    // Initialised once even when threads race here; a failed load is remembered too, not tried
    // again.
    static const SdlLibrary* library = load();
    return library;
}

} // namespace audiolib
