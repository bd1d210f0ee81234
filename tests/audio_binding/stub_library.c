/* A bass.dll with two of the eight functions, for the binding's lookup tests. */
#include <stdint.h>

__attribute__((visibility("default"))) int BASS_Init(int device, uint32_t freq, uint32_t flags,
                                                     void* win, const void* dsguid) {
    (void)flags, (void)win, (void)dsguid;
    return 4200 + device + (freq == 44100 ? 1 : 0);
}

__attribute__((visibility("default"))) int BASS_ChannelStop(uint32_t handle) {
    return (int)handle * 2;
}
