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

int main(int argc, char** argv) {
    // `soundboard --where WHAT [HOW]` says where the window's controls lie and ends, for the
    // scripts that drive the window (app/window_places.h); it needs no display.
    // `soundboard --where remote` gives the running board's page address instead.
    if (argc == 3 && std::strcmp(argv[1], "--where") == 0 && std::strcmp(argv[2], "remote") == 0)
        return PrintRemotePlace();
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--where") == 0)
        return PrintWindowPlace(argv[2], argc == 4 ? argv[3] : "");
#ifndef _WIN32
    // Without a display Qt gives up with an abort; say what is missing and end instead. A
    // platform named in the environment (offscreen, for instance) needs none. (A Windows desktop
    // always has one.)
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        CurrentDisplaySession() == DisplaySession::None) {
        std::fputs("soundboard: no display to show the window on: DISPLAY is not set and no "
                   "Wayland session is running\n",
                   stderr);
        return 1;
    }
#endif
    QApplication application(argc, argv);
    // A second start shows the running board, which may be hidden where F6 cannot reach it, or
    // with --toggle hides or shows it; then it ends.
    SingleInstance instance(SingleInstance::keyOfThisProgram());
    if (!ClaimOrHandOver(instance, QCoreApplication::arguments()))
        return 0;
    InstallApplicationFonts();
    // The program's own files: bass.dll beside the executable, and 配置.ini there too unless this
    // user may not write there (an installed copy), then in the user's configuration folder.
    const std::filesystem::path programDirectory = executableDirectory();
    return ProgramEntry(
        {programDirectory, SettingsFileFor(programDirectory, isWritableDirectory(programDirectory),
                                           userConfigDirectory())},
        assets::audio::libraryImage.bytes());
}
