// An export looked up by name in a library loaded by name, as a host
// application does it; the library stays loaded for the rest of the process.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <string>

namespace halvorn::testing_support {

// The library file names a host loads: the DLL's name on Windows, the
// SONAME in the build's library folder elsewhere.
#if defined(_WIN32)
#define HALVORN_LIBRARY_FILE(name) #name ".dll"
#else
#define HALVORN_LIBRARY_FILE(name) HALVORN_LIBRARY_DIR "/lib" #name ".so.1"
#endif

// Null, with `error` saying why, when the library or the export is missing.
template <typename Function>
Function* LoadExport(const char* library, const char* name, std::string& error) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(library);
  // Through void*: a FARPROC is a function type of its own.
  void* symbol = module != nullptr ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
  if (symbol == nullptr) error = std::string(library) + ": error " + std::to_string(GetLastError());
#else
  void* module = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  void* symbol = module != nullptr ? dlsym(module, name) : nullptr;
  if (symbol == nullptr) error = dlerror();
#endif
  return reinterpret_cast<Function*>(symbol);
}

}  // namespace halvorn::testing_support
