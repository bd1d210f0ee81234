#include "app/command_line_presses.h"
#include "app/launch_request.h"
#include "app/program_entry.h"
#include "app/remote_link.h"
#include "app/window_places.h"
#include "embedded/audio_library_image.h"
#include "platform/display_session.h"
#include "platform/executable_dir.h"
#include "platform/single_instance.h"
#include "platform/user_directories.h"
#include "playback/output_device_selector.h"
#include "toolkit/fonts.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    // `soundboard --where WHAT [HOW]` says where the window's controls lie and ends, for the
    // scripts that drive the window (app/window_places.h); it needs no display.
    // `soundboard --where remote` gives the running board's page address instead.
    if (argc == 3 && std::strcmp(argv[1], "--where") == 0 && std::strcmp(argv[2], "remote") == 0)
        return PrintRemotePlace();
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--where") == 0)
        return PrintWindowPlace(argv[2], argc == 4 ? argv[3] : "");
#ifndef _WIN32
    // Without a display that answers Qt gives up with an abort; say what is missing and end
    // instead. A platform named in the environment (offscreen, for instance) needs none. (A
    // Windows desktop always has one.)
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (const std::string why = WhyNoDisplayAnswers(); !why.empty()) {
            std::fprintf(stderr, "soundboard: no display to show the window on: %s\n", why.c_str());
            return 1;
        }
    }
#endif
    // A later start hands its request to the board already running (show it, which may be hidden
    // where F6 cannot reach it, or hide or show it with --toggle) and ends, before it has a window
    // system of its own to start.
    SingleInstance instance(SingleInstance::keyOfThisProgram());
    {
        const QCoreApplication handingOver(argc, argv);
        if (const std::optional<int> ended =
                HandOverToRunningBoard(instance, QCoreApplication::arguments()))
            return *ended;
    }
    QApplication application(argc, argv);
    if (const std::optional<int> ended = ClaimOrHandOver(instance, QCoreApplication::arguments()))
        return *ended;
    AnswerLaunchRequests(instance);
    AnswerPressRequests(instance);
    InstallApplicationFonts();
    // The program's own files: bass.dll beside the executable, and 配置.ini there too unless this
    // user may not write there (an installed copy), then in the user's configuration folder.
    const std::filesystem::path programDirectory = executableDirectory();
    return ProgramEntry(
        {programDirectory, SettingsFileFor(programDirectory, isWritableDirectory(programDirectory),
                                           userConfigDirectory())},
        assets::audio::libraryImage.bytes());
}
