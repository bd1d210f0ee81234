#pragma once

#include <algorithm>
#include <cstdint>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

namespace audiolib {

// Connects `stream` as interleaved stereo (front left, front right) in `format` at `rate`, to be
// linked by the session manager, its buffers mapped, its process callback run on the real-time
// data thread. Gives pw_stream_connect's result.
inline int connectStereoStream(pw_stream* stream, pw_direction direction, spa_audio_format format,
                               unsigned rate) {
    std::uint8_t podBuffer[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof podBuffer);
    spa_audio_info_raw info{};
    info.format = format;
    info.rate = rate;
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const auto flags = static_cast<pw_stream_flags>(
        PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    return pw_stream_connect(stream, direction, PW_ID_ANY, flags, params, 1);
}

// The bytes a recorded buffer holds, as its chunk says, kept within the buffer's memory; null when
// it holds none.
inline const std::uint8_t* chunkBytes(const pw_buffer* buffer, std::uint32_t& size) {
    const spa_data& data = buffer->buffer->datas[0];
    size = 0;
    if (!data.data || !data.chunk || data.chunk->offset >= data.maxsize) {
        return nullptr;
    }
    size = std::min(data.chunk->size, data.maxsize - data.chunk->offset);
    return static_cast<const std::uint8_t*>(data.data) + data.chunk->offset;
}

} // namespace audiolib
