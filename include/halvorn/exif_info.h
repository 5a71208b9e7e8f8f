/* HalvornEXIFInfo: the picture and camera information of a JPEG file as a text report. */
#ifndef HALVORN_EXIF_INFO_H
#define HALVORN_EXIF_INFO_H

#include <halvorn/export.h>

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

/*
 * Reads the JPEG file JpegPath up to its start of scan and returns the report of
 * its frame, comment and Exif information as NUL-terminated UTF-16 text with
 * CR LF line ends. When ReportPath is neither null nor empty, the same text is
 * also written there as UTF-8, once the report is complete: the report file
 * holds the whole report or is not there, and it is never the JPEG file itself
 * (by any name), which is left as it is. Both paths are NUL-terminated UTF-16;
 * null counts as empty.
 *
 * The result always points at the library's own buffer, shared by all calls: it
 * stays valid until the next call, which overwrites it, and the caller never
 * frees it. Calls may run on several threads at once, and each writes its own
 * report file; but while calls overlap, the shared text may hold parts of
 * several reports, so a host that calls from several threads reads the report
 * files or makes one call at a time. A file that cannot be read gives the
 * report of an empty summary.
 */
HALVORN_API const char16_t* EXIFInfo(const char16_t* JpegPath, const char16_t* ReportPath);

#ifdef __cplusplus
}

namespace halvorn {
using ::EXIFInfo;
#  ifdef _WIN32
inline const char16_t* EXIFInfo(const wchar_t* JpegPath, const wchar_t* ReportPath) {
  return ::EXIFInfo(reinterpret_cast<const char16_t*>(JpegPath), reinterpret_cast<const char16_t*>(ReportPath));
}
#  endif
}  // namespace halvorn
#endif

#endif
