// Drives the real library from another process, one command a line on standard input, one answer
// a line on standard output, so that a test can start the library afresh (a new run of the board)
// or before any sound server exists:
//   list          every device 1..128 the library knows, as "N FLAGS NAME" lines, then "end"
//   init N        BASS_Init(N, 44100): "init 1" or "init 0"
//   play FILE     a stream of FILE, played from the start: "play HANDLE"
//   free          BASS_Free: "free 1" or "free 0"
//   pick N        a pick in the device list, BASS_Free then BASS_Init(N, 44100), timed on this
//                 thread: "pick INIT MICROSECONDS"
//   quit          ends the process

#include "audio_binding/audio_library.h"
#include "embedded/audio_library_image.h"
#include "platform/executable_dir.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

int main() {
    ExtractAudioLibrary(executableDirectory(), assets::audio::libraryImage.bytes());
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "list") {
            BASS_DEVICEINFO info{};
            for (std::uint32_t d = 1; d <= 128; ++d) {
                if (Audio().BASS_GetDeviceInfo(d, &info)) {
                    std::cout << d << ' ' << info.flags << ' ' << info.name << '\n';
                }
            }
            std::cout << "end" << std::endl;
        } else if (command == "init") {
            int device = 0;
            in >> device;
            std::cout << "init " << Audio().BASS_Init(device, 44100, 0, nullptr, nullptr)
                      << std::endl;
        } else if (command == "play") {
            std::string file;
            std::getline(in >> std::ws, file);
            const std::uint32_t stream = Audio().BASS_StreamCreateFile(0, file.c_str(), 0, 0, 0);
            Audio().BASS_ChannelPlay(stream, 1);
            std::cout << "play " << stream << std::endl;
        } else if (command == "free") {
            std::cout << "free " << Audio().BASS_Free() << std::endl;
        } else if (command == "pick") {
            int device = 0;
            in >> device;
            const auto start = std::chrono::steady_clock::now();
            Audio().BASS_Free();
            const int opened = Audio().BASS_Init(device, 44100, 0, nullptr, nullptr);
            const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - start);
            std::cout << "pick " << opened << ' ' << took.count() << std::endl;
        } else if (command == "quit") {
            break;
        }
    }
    return 0;
}
