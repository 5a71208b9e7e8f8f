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
 * The result points at a buffer of the library's that belongs to the calling
 * thread: every call on that thread returns the same buffer and overwrites
 * it, and no call on another thread writes it, so calls may run on several
 * threads at once and each thread reads its own report. The caller never
 * frees it. When its thread ends, the last result stays valid until the
 * library is unloaded or until a thread that has not called before makes its
 * first call, which may take that buffer over. A file that cannot be read
 * gives the report of an empty summary; so does a call on a thread that has
 * no buffer yet when there is no memory for one, in a buffer no call writes.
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
