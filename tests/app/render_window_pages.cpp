// Renders the window as it is first shown, on page 1 and on page 2, into two PNG files, so a test
// can tell which page a screenshot of the real program shows.
#include "app/main_window.h"
#include "app/program_entry.h"
#include "embedded/audio_library_image.h"
#include "toolkit/fonts.h"
#include "toolkit/tab_control.h"

#include <QApplication>
#include <QFile>
#include <QTabBar>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_window_pages PAGE1.png PAGE2.png\n");
        return 2;
    }
    InstallApplicationFonts();
    // bass.dll goes to a directory of its own, not beside this tool in the build tree.
    const QTemporaryDir libraryDirectory;
    MainWindow window;
    const std::filesystem::path directory = QFile::encodeName(libraryDirectory.path()).constData();
    OnMainWindowCreated(window, {directory, directory / "配置.ini"},
                        assets::audio::libraryImage.bytes());
    window.show();
    window.grab().save(QString::fromLocal8Bit(argv[1]));
    window.control<TabControl>(QStringLiteral("选择夹1"))->headerBar()->setCurrentIndex(1);
    window.grab().save(QString::fromLocal8Bit(argv[2]));
    // Ends as the board does on close: the output released before the process goes.
    OnMainWindowCanClose();
    return 0;
}
