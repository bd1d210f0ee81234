#pragma once

#include <filesystem>
#include <string>

// What the headers of a library file say about loading it, judged without loading it.
enum class LibraryFileCheck {
    Loadable,       // a whole shared library for this process's machine and word size
    Missing,        // nothing of that name (a dangling symbolic link counts as nothing)
    NotAFile,       // a directory, a device, a pipe
    Unreadable,     // there, but this user may not read it
    CutShort,       // it starts as a library but ends before the parts its headers point to
    NotALibrary,    // text or any other data
    ForeignLibrary, // a library or program for another machine, word size or byte order
};

// Looks at the file at `path` (a symbolic link is followed) the way the system's loader would
// before it maps anything: its executable headers, and every part they point to lying within the
// file's size. A file that passes has all that loading reads in place, so loading it cannot
// fault on a cut-off file (which mapping a short file does, with a bus error, and no loader
// checks for). On ELF systems these are the ELF header, the program and section header tables
// and the loaded segments; the one place where another format's check belongs.
LibraryFileCheck checkLibraryFile(const std::filesystem::path& path);

// A shared library loaded while the program runs, unloaded when the object goes.
class SharedLibrary {
public:
    // Loads the library from `path`; a bare file name is looked for by the system's search for
    // libraries. Every reference in it is bound at once, and its names stay private to it (they
    // never satisfy another library's references). Whether it loaded: loaded(); why not: error().
    explicit SharedLibrary(const std::filesystem::path& path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }

    // The system's account of a failed load (which file or name it could not find or use); empty
    // when the library loaded.
    const std::string& error() const { return error_; }

    // The address of the library's exported function or object of that name; nullptr when it
    // exports none or the library did not load.
    void* symbol(const char* name) const;

private:
    void* handle_;
    std::string error_;
};
