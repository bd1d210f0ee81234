#include "audio_binding/audio_library_loader.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>
#include <cstdlib>

namespace {

// The program calls into the library on the GUI thread only, where the box can be shown at once.
// Without an application, or from any other thread, where no box can be shown, the text goes to
// stderr instead.
void showErrorBox(const AudioLibraryFailure& failure) {
    const QString text = QString::fromStdString(AudioLibraryErrorText(failure));
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) {
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        return;
    }
    QMessageBox::critical(nullptr, QString(kAudioLibraryFile), text);
}

[[noreturn]] void fail(const AudioLibraryFailure& failure) {
    audioLibraryFatalHandler.get()(failure);
    std::exit(-1);
}

// A library that loaded, or none.
std::unique_ptr<SharedLibrary> load(const std::string& path) {
    auto library = std::make_unique<SharedLibrary>(path);
    return library->loaded() ? std::move(library) : nullptr;
}

} // namespace

constinit Replaceable<AudioLibraryFatalHandler> audioLibraryFatalHandler{&showErrorBox};

std::string AudioLibraryErrorText(const AudioLibraryFailure& failure) {
    if (failure.libraryMissing) {
        return "找不到 " + failure.library + "，无法调用函数 " + failure.function + "。";
    }
    return failure.library + " 中找不到函数 " + failure.function + "。";
}

AudioLibraryLoader::AudioLibraryLoader(std::filesystem::path directory)
    : directory_(std::move(directory)) {}

AudioLibraryLoader::~AudioLibraryLoader() = default;

void AudioLibraryLoader::loadFrom(std::filesystem::path directory) {
    std::lock_guard guard(lock_);
    directory_ = std::move(directory);
}

void* AudioLibraryLoader::function(const char* name) {
    void* found = nullptr;
    bool missing = false;
    {
        std::lock_guard guard(lock_);
        if (!library_ && !directory_.empty()) {
            library_ = load((directory_ / kAudioLibraryFile).string());
        }
        if (!library_) {
            library_ = load(kAudioLibraryFile);
        }
        missing = library_ == nullptr;
        if (library_) {
            found = library_->symbol(name);
        }
    }
    if (!found) {
        fail({kAudioLibraryFile, name, missing});
    }
    return found;
}

AudioLibraryLoader& ProcessAudioLibrary() {
    // Never unloaded: the library's output thread may run until the process ends.
    static auto* loader = new AudioLibraryLoader;
    return *loader;
}
