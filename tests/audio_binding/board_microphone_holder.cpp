// Holds the board's microphone in a process of its own until its input ends (then closes it) or
// it is killed: a second board, or a board that dies without closing, for the microphone's tests
// and benches. An argument names the source to carry.

#include "audiolib/board_microphone.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    auto microphone =
        audiolib::BoardMicrophone::start({argc > 1 ? argv[1] : ""}, [](const std::string& reason) {
            std::fprintf(stderr, "no microphone: %s\n", reason.c_str());
        });
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
