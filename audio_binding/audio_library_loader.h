#pragma once

#include "platform/replaceable.h"
#include "platform/shared_library.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

// What went wrong when binding the audio library: its file could not be loaded, or it lacks a
// function.
struct AudioLibraryFailure {
    std::string library;  // "bass.dll"
    std::string function; // the function being bound
    bool libraryMissing;
    std::string cause; // why the library could not be loaded, when that is known
};

// The text of the error box for `failure`.
std::string AudioLibraryErrorText(const AudioLibraryFailure& failure);

// Runs when binding fails, before the process ends with exit code -1: by default it shows the
// error box. Tests put their own in place with a ScopedOverride (one that throws returns control
// to the test).
using AudioLibraryFatalHandler = void (*)(const AudioLibraryFailure& failure);
extern Replaceable<AudioLibraryFatalHandler> audioLibraryFatalHandler;

// Loads bass.dll from `directory`, or failing that by the system's search, on the first lookup,
// and finds functions in it by name. An empty directory means the system's search alone. A file in
// `directory` that is not a whole library for this system is never loaded (loading a cut-off
// file would crash the process): it counts as missing, and the failure says why.
class AudioLibraryLoader {
public:
    explicit AudioLibraryLoader(std::filesystem::path directory = {});
    ~AudioLibraryLoader();
    AudioLibraryLoader(const AudioLibraryLoader&) = delete;
    AudioLibraryLoader& operator=(const AudioLibraryLoader&) = delete;

    // Where the first lookup looks first, and why writing the library there failed, if it did;
    // once the library is loaded nothing changes.
    void loadFrom(std::filesystem::path directory, std::error_code writeFailure = {});

    // Loads the library from the directory now, where it is one that may be loaded, reporting
    // nothing: the first lookup reports what went wrong. For a thread that loads it ahead of its
    // first use.
    void preload();

    // The function's address; a missing library or function is fatal and does not return.
    void* function(const char* name);

private:
    // Under lock_: the library in directory_, when it is one that may be loaded.
    std::unique_ptr<SharedLibrary> loadFromDirectory();

    std::mutex lock_;
    std::filesystem::path directory_;
    std::error_code writeFailure_;
    std::string cause_;
    std::unique_ptr<SharedLibrary> library_;
};

// The loader for the whole process, which the bound table uses; ExtractAudioLibrary tells it the
// program's directory.
AudioLibraryLoader& ProcessAudioLibrary();

inline constexpr const char* kAudioLibraryFile = "bass.dll";
