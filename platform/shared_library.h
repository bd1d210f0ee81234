#pragma once

#include <string>

// A shared library loaded while the program runs, unloaded when the object goes.
class SharedLibrary {
public:
    // Loads the library from `path`; a bare file name is looked for by the system's search for
    // libraries. Every reference in it is bound at once, and its names stay private to it (they
    // never satisfy another library's references). Whether it loaded: loaded().
    explicit SharedLibrary(const std::string& path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }

    // The address of the library's exported function or object of that name; nullptr when it
    // exports none or the library did not load.
    void* symbol(const char* name) const;

private:
    void* handle_;
};
