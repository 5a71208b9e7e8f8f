/* Marks the one function a Halvorn library exports; used by the public headers. */
#ifndef HALVORN_EXPORT_H
#define HALVORN_EXPORT_H

#if defined(_WIN32)
#  if defined(HALVORN_BUILDING_LIBRARY)
#    define HALVORN_API __declspec(dllexport)
#  else
#    define HALVORN_API __declspec(dllimport)
#  endif
#elif defined(HALVORN_BUILDING_LIBRARY)
#  define HALVORN_API __attribute__((visibility("default")))
#else
#  define HALVORN_API
#endif

/* C++ callers may also call each export as halvorn::<Export>. On Windows,
 * where wchar_t is 16 bits and holds UTF-16 as char16_t does, that name also
 * takes wchar_t paths (L"..."), the form the system's own calls take. The
 * global name stays a single C function, so that decltype(EXIFInfo) and
 * &EXIFInfo, with which a host types what GetProcAddress returns, still
 * compile. */
#if defined(__cplusplus) && defined(_WIN32)
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t holds UTF-16 on Windows");
#endif

#endif
