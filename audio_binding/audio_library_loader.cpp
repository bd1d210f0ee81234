#include "playback/audio_library_loader.h"

#include "platform/executable_dir.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {

std::mutex handlerLock;
AudioLibraryFatalHandler handler;

void showErrorBox(const AudioLibraryFailure& failure) {
    const QString text = QString::fromStdString(AudioLibraryErrorText(failure));
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        return;
    }
    const auto show = [&] { QMessageBox::critical(nullptr, QString(kAudioLibraryFile), text); };
    if (QThread::currentThread() == app->thread()) {
        show();
    } else {
        QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection);
    }
}

[[noreturn]] void fail(const AudioLibraryFailure& failure) {
    AudioLibraryFatalHandler current;
    {
        std::lock_guard guard(handlerLock);
        current = handler;
    }
    if (current) {
        current(failure);
    } else {
        showErrorBox(failure);
    }
    std::exit(-1);
}

} // namespace

std::string AudioLibraryErrorText(const AudioLibraryFailure& failure) {
    if (failure.libraryMissing) {
        return "找不到 " + failure.library + "，无法调用函数 " + failure.function + "。";
    }
    return failure.library + " 中找不到函数 " + failure.function + "。";
}

void SetAudioLibraryFatalHandler(AudioLibraryFatalHandler replacement) {
    std::lock_guard guard(handlerLock);
    handler = std::move(replacement);
}

AudioLibraryLoader::AudioLibraryLoader(std::string directory)
    : directory_(std::move(directory)) {}

AudioLibraryLoader::~AudioLibraryLoader() {
    if (library_) {
        dlclose(library_);
    }
}

void* AudioLibraryLoader::function(const char* name) {
    void* found = nullptr;
    {
        std::lock_guard guard(lock_);
        if (!library_) {
            const std::string besideProgram = directory_ + "/" + kAudioLibraryFile;
            library_ = dlopen(besideProgram.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
        if (!library_) {
            library_ = dlopen(kAudioLibraryFile, RTLD_NOW | RTLD_LOCAL);
        }
        if (library_) {
            found = dlsym(library_, name);
        }
    }
    if (!found) {
        fail({kAudioLibraryFile, name, library_ == nullptr});
    }
    return found;
}

AudioLibraryLoader& ProcessAudioLibrary() {
    // Never unloaded: the library's output thread may run until the process ends.
    static auto* loader = new AudioLibraryLoader(executableDirectory().string());
    return *loader;
}
