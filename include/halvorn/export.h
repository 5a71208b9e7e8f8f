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

#endif
