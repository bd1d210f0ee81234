#include "audio_binding/audio_library.h"

#include "audio_binding/audio_library_loader.h"

#include <algorithm>
#include <cstddef>

namespace {

template <std::size_t N> struct FunctionName {
    constexpr FunctionName(const char (&name)[N]) { std::copy_n(name, N, text); }
    char text[N];
};

// One entry of the bound table: looks its function up by name on the first call and keeps it.
template <FunctionName name, typename Function> struct LazyEntry;

template <FunctionName name, typename Result, typename... Arguments>
struct LazyEntry<name, Result (*)(Arguments...)> {
    static Result call(Arguments... arguments) {
        static const auto bound =
            reinterpret_cast<Result (*)(Arguments...)>(ProcessAudioLibrary().function(name.text));
        return bound(arguments...);
    }
};

// Constant data, so the table is in place before any code runs.
constexpr AudioLibrary kBoundTable{
    &LazyEntry<"BASS_Init", decltype(AudioLibrary::BASS_Init)>::call,
    &LazyEntry<"BASS_Free", decltype(AudioLibrary::BASS_Free)>::call,
    &LazyEntry<"BASS_GetDeviceInfo", decltype(AudioLibrary::BASS_GetDeviceInfo)>::call,
    &LazyEntry<"BASS_StreamCreateFile", decltype(AudioLibrary::BASS_StreamCreateFile)>::call,
    &LazyEntry<"BASS_StreamFree", decltype(AudioLibrary::BASS_StreamFree)>::call,
    &LazyEntry<"BASS_ChannelPlay", decltype(AudioLibrary::BASS_ChannelPlay)>::call,
    &LazyEntry<"BASS_ChannelStop", decltype(AudioLibrary::BASS_ChannelStop)>::call,
    &LazyEntry<"BASS_ChannelSetAttribute", decltype(AudioLibrary::BASS_ChannelSetAttribute)>::call,
};

} // namespace

constinit Replaceable<const AudioLibrary*> audioLibrary{&kBoundTable};

const AudioLibrary& BoundAudioLibrary() {
    return kBoundTable;
}
