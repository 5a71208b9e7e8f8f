// An export looked up by name in a library loaded by name, as a host
// application does it; the library stays loaded for the rest of the process.
// The CLI, the tests and the benchmarks all reach the libraries this way.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <string>

namespace halvorn {

// Why an export could not be had.
struct ExportError {
  bool libraryMissing = false;  // otherwise the library loaded but lacks the export
  std::string reason;           // the system's own text
};

// The export `name` of the library file `library`; null, with `error` filled,
// when either cannot be found (`error` is left alone otherwise).
template <typename Function>
Function* LoadExport(const char* library, const char* name, ExportError& error) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(library);
  // Through void*: a FARPROC is a function type of its own.
  void* symbol = module != nullptr ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
  const std::string reason = symbol == nullptr ? std::string(library) + ": error " + std::to_string(GetLastError()) : "";
#else
  void* module = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  void* symbol = module != nullptr ? dlsym(module, name) : nullptr;
  const std::string reason = symbol == nullptr ? dlerror() : "";
#endif
  if (symbol == nullptr) error = {module == nullptr, reason};
  return reinterpret_cast<Function*>(symbol);
}

}  // namespace halvorn
