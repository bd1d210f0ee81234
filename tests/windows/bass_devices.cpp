// Prints the device list of the bass.dll beside the Windows program, one "number name" a line, as
// the board lists it in 组合框1: the real-exe test picks a device by its number with it.
//
//   bass_devices PATH-TO-bass.dll
#include "audiolib/bass.h"
#include "platform/shared_library.h"

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bass_devices PATH-TO-bass.dll\n");
        return 2;
    }
    const SharedLibrary library{std::filesystem::path(argv[1])};
    const auto info =
        reinterpret_cast<decltype(&BASS_GetDeviceInfo)>(library.symbol("BASS_GetDeviceInfo"));
    if (!info) {
        std::printf("FAIL: %s\n",
                    library.loaded() ? "no BASS_GetDeviceInfo" : library.error().c_str());
        return 1;
    }
    BASS_DEVICEINFO record{};
    for (std::uint32_t device = 1; device <= 128; ++device) {
        if (info(device, &record))
            std::printf("%u %s\n", device, record.name);
    }
    return 0;
}
