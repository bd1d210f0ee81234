/*
 * Gives null whatever the settings say, without reading the settings file.
 */
#include "app/board_microphone_start.h"

std::unique_ptr<audiolib::BoardMicrophone> StartBoardMicrophone(MainWindow&,
                                                                const std::filesystem::path&) {
    return nullptr;
}
