// The library files the tests load, as a host loads them (through
// host/library_export.h).
#pragma once

#include "host/library_export.h"

// The library file names a host loads: the DLL's name on Windows, the
// SONAME in the build's library folder elsewhere.
#if defined(_WIN32)
#define HALVORN_LIBRARY_FILE(name) #name ".dll"
#else
#define HALVORN_LIBRARY_FILE(name) HALVORN_LIBRARY_DIR "/lib" #name ".so.1"
#endif
