#include "playback/playback_controller.h"

#include "audio_binding/audio_library.h"
#include "audiolib/bass.h"

std::uint32_t CurrentStream = 0;
float CurrentVolume = 0.0f;

void PlayClip(const ByteBlock& clip) {
    const AudioLibrary& audio = Audio();
    audio.BASS_ChannelStop(CurrentStream);
    audio.BASS_StreamFree(CurrentStream);
    const std::uint64_t length = clip.size();
    CurrentStream = audio.BASS_StreamCreateFile(1, clip.content(), 0, length, 0);
    audio.BASS_ChannelPlay(CurrentStream, 1);
    // The volume follows the start. An output that renders between the two calls takes the
    // stream in at the volume it has then (full) and ramps it to this one over a few
    // milliseconds; one that gathers the calls of a press (PulseAudio's) starts it at this one.
    audio.BASS_ChannelSetAttribute(CurrentStream, BASS_ATTRIBUTE_VOLUME, CurrentVolume);
}

void StopPlayback() {
    const AudioLibrary& audio = Audio();
    audio.BASS_ChannelStop(CurrentStream);
    audio.BASS_StreamFree(CurrentStream);
}

void ApplySliderVolume(int position) {
    CurrentVolume = static_cast<float>(static_cast<double>(position) / kFullVolumePosition);
    Audio().BASS_ChannelSetAttribute(CurrentStream, BASS_ATTRIBUTE_VOLUME, CurrentVolume);
}

int InitVolume() {
    CurrentVolume = 1.0f;
    return static_cast<int>(static_cast<double>(CurrentVolume) * kFullVolumePosition);
}
