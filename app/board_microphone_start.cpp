/*
 * Reads the microphone settings and, if they are on, starts the microphone with a callback that
 * reports why there is none. The callback writes to stderr on whichever thread calls it, then
 * posts the tray message to the window's thread. It holds the window weakly, so a late report does
 * not reach a destroyed window's tray icon.
 */
#include "app/board_microphone_start.h"

#include "app/main_window.h"
#include "playback/microphone_settings.h"
#include "toolkit/tray_icon.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <cstdio>

std::unique_ptr<audiolib::BoardMicrophone>
StartBoardMicrophone(MainWindow& window, const std::filesystem::path& settings) {
    const MicrophoneSettings wanted = ReadMicrophoneSettings(settings);
    if (!wanted.on)
        return nullptr;
    // Told on the microphone's thread: the tray icon is reached on the window's.
    auto tell = [target = QPointer<MainWindow>(&window)](const std::string& reason) {
        std::fprintf(stderr, "soundboard: no board microphone (%s); the effects play as before\n",
                     reason.c_str());
        if (!target)
            return;
        QMetaObject::invokeMethod(
            target.data(),
            [target] {
                // Checked again when the queued call runs, since the window may have gone after it
                // was posted. The tray icon is found only as a descendant of the window.
                auto* tray = target ? target->findChild<TrayIcon*>() : nullptr;
                if (tray && QSystemTrayIcon::isSystemTrayAvailable())
                    tray->showMessage(QString::fromUtf8(audiolib::kBoardMicrophoneDescription),
                                      QString::fromUtf8("声音服务器没有提供音效板麦克风，"
                                                        "音效照常播放。"));
            },
            Qt::QueuedConnection);
    };
    return audiolib::BoardMicrophone::start({wanted.source}, std::move(tell));
}
