#pragma once

#include <functional>
#include <mutex>
#include <string>

// What went wrong when binding the audio library: its file could not be loaded, or it lacks a
// function.
struct AudioLibraryFailure {
    std::string library;  // "bass.dll"
    std::string function; // the function being bound
    bool libraryMissing;
};

// The text of the error box for `failure`.
std::string AudioLibraryErrorText(const AudioLibraryFailure& failure);

// Called when binding fails, before the process ends with exit code -1. The default shows an
// error box. Tests install their own (one that throws returns control to the test); an empty
// handler restores the default.
using AudioLibraryFatalHandler = std::function<void(const AudioLibraryFailure&)>;
void SetAudioLibraryFatalHandler(AudioLibraryFatalHandler handler);

// Loads bass.dll from `directory`, or failing that by the system's search, on the first lookup,
// and finds functions in it by name.
class AudioLibraryLoader {
public:
    explicit AudioLibraryLoader(std::string directory);
    ~AudioLibraryLoader();
    AudioLibraryLoader(const AudioLibraryLoader&) = delete;
    AudioLibraryLoader& operator=(const AudioLibraryLoader&) = delete;

    // The function's address; a missing library or function is fatal and does not return.
    void* function(const char* name);

private:
    std::mutex lock_;
    std::string directory_;
    void* library_ = nullptr;
};

// The loader over the executable's directory, for the whole process.
AudioLibraryLoader& ProcessAudioLibrary();

inline constexpr const char* kAudioLibraryFile = "bass.dll";
