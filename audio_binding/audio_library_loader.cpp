#include "audio_binding/audio_library_loader.h"

#include "platform/shared_library.h"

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

// A library that loaded, or none and the system's reason in `cause`.
std::unique_ptr<SharedLibrary> load(const std::filesystem::path& path, std::string& cause) {
    auto library = std::make_unique<SharedLibrary>(path);
    if (!library->loaded()) {
        cause = library->error();
        return nullptr;
    }
    return library;
}

// Why a file that is there cannot be loaded; empty when it can, or when nothing is there.
std::string fileProblem(LibraryFileCheck check) {
    switch (check) {
    case LibraryFileCheck::Loadable:
    case LibraryFileCheck::Missing:
        return {};
    case LibraryFileCheck::NotAFile:
        return "不是普通文件";
    case LibraryFileCheck::Unreadable:
        return "无法读取";
    case LibraryFileCheck::CutShort:
        return "文件不完整（已被截断）";
    case LibraryFileCheck::NotALibrary:
        return "不是动态库";
    case LibraryFileCheck::ForeignLibrary:
        return "不是本系统的动态库";
    }
    return {};
}

} // namespace

constinit Replaceable<AudioLibraryFatalHandler> audioLibraryFatalHandler{&showErrorBox};

std::string AudioLibraryErrorText(const AudioLibraryFailure& failure) {
    if (failure.libraryMissing) {
        std::string text =
            "找不到 " + failure.library + "，无法调用函数 " + failure.function + "。";
        if (!failure.cause.empty()) {
            text += "\n" + failure.cause;
        }
        return text;
    }
    return failure.library + " 中找不到函数 " + failure.function + "。";
}

AudioLibraryLoader::AudioLibraryLoader(std::filesystem::path directory)
    : directory_(std::move(directory)) {}

AudioLibraryLoader::~AudioLibraryLoader() = default;

void AudioLibraryLoader::loadFrom(std::filesystem::path directory, std::error_code writeFailure) {
    std::lock_guard guard(lock_);
    directory_ = std::move(directory);
    writeFailure_ = writeFailure;
}

void AudioLibraryLoader::preload() {
    std::lock_guard guard(lock_);
    if (!library_ && !directory_.empty()) {
        library_ = loadFromDirectory();
    }
}

void* AudioLibraryLoader::function(const char* name) {
    void* found = nullptr;
    bool missing = false;
    std::string cause;
    {
        std::lock_guard guard(lock_);
        if (!library_ && !directory_.empty()) {
            library_ = loadFromDirectory();
        }
        if (!library_) {
            std::string ignored;
            library_ = load(kAudioLibraryFile, ignored);
        }
        missing = library_ == nullptr;
        if (library_) {
            found = library_->symbol(name);
        } else {
            cause = cause_;
        }
    }
    if (!found) {
        fail({kAudioLibraryFile, name, missing, cause});
    }
    return found;
}

std::unique_ptr<SharedLibrary> AudioLibraryLoader::loadFromDirectory() {
    const std::filesystem::path path = directory_ / kAudioLibraryFile;
    const LibraryFileCheck check = checkLibraryFile(path);
    cause_.clear();
    if (check == LibraryFileCheck::Loadable) {
        return load(path, cause_);
    }
    // The first cause is the one to mend: a write that failed explains the file found after it.
    // The path in UTF-8 like every text of the program (the system's code page may lack some of
    // its characters where paths are wide).
    const std::u8string utf8 = path.u8string();
    const std::string name(utf8.begin(), utf8.end());
    if (writeFailure_) {
        cause_ = "无法写入 " + name + "：" + writeFailure_.message();
    }
    if (const std::string problem = fileProblem(check); !problem.empty()) {
        cause_ += (cause_.empty() ? "" : "；") + name + " " + problem;
    }
    return nullptr;
}

AudioLibraryLoader& ProcessAudioLibrary() {
    // Never unloaded: the library's output thread may run until the process ends.
    static auto* loader = new AudioLibraryLoader;
    return *loader;
}
