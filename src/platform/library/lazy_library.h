// System libraries opened the first time a feature needs them, so that a game
// that never plays a video, fetches a URL or translates a shader does not
// load them at start-up. A unit lists the functions it calls as a table of
// names and pointer slots; binding opens the library files (each given by
// its candidate names, most specific first) and fills every slot, looking
// each name up in the files in turn. Binding is all or nothing and happens
// once per table: later calls return the first outcome. Thread-safe.
#pragma once

#include <cstddef>
#include <string>

struct LazyFunction {
    const char* name;
    void** slot;
};

struct LazyLibrary {
    // Each entry: candidate file names separated by '|', e.g. "libfoo.so.3|libfoo.so".
    const char* const* files;
    size_t fileCount;
    LazyFunction* functions;
    size_t functionCount;
    // The functions the files and their own dependencies call are bound at
    // their first call rather than all when the files open: for a library
    // that brings a large tree of dependencies of which little is called.
    bool bindOnCall = false;
};

// True when every function was found; otherwise false with the reason in
// `error` (when given) and the slots left null.
bool LazyLibrary_Bind(const LazyLibrary& library, std::string* error);

// Declares a pointer slot of the same type as the library's own function.
#define ZK_LAZY_SLOT(name) decltype(&::name) name = nullptr;
// One table row naming a slot of the table object `calls`.
#define ZK_LAZY_ROW(name) {#name, reinterpret_cast<void**>(&calls.name)},
// The candidate names of library "lib<name>.so.<major>", then "lib<name>.so".
#define ZK_LAZY_FILE(name, major) "lib" name ".so." ZK_LAZY_TEXT(major) "|lib" name ".so"
#define ZK_LAZY_TEXT(v) ZK_LAZY_TEXT_(v)
#define ZK_LAZY_TEXT_(v) #v
