// How the CLI reaches the libraries: each is loaded by name and its export
// looked up by name, as a host application does; strings cross as UTF-16.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/ansi_text.h"
#include "host/library_export.h"
#include "common/unicode.h"
#include "tools/messages.h"

namespace halvorn::cli {

// The library files, found as a host finds them: on Windows the DLLs beside
// the program, elsewhere the SONAMEs through the program's run path.
#if defined(_WIN32)
inline constexpr const char* kExifInfoLibrary = "HalvornEXIFInfo.dll";
inline constexpr const char* kImgImgLibrary = "HalvornIMGIMG.dll";
inline constexpr const char* kTextBmpLibrary = "HalvornTextBMP.dll";
#else
inline constexpr const char* kExifInfoLibrary = "libHalvornEXIFInfo.so.1";
inline constexpr const char* kImgImgLibrary = "libHalvornIMGIMG.so.1";
inline constexpr const char* kTextBmpLibrary = "libHalvornTextBMP.so.1";
#endif

// The export `name` of `library`; null, with the reason told, when either
// cannot be found.
template <typename Function>
Function* LoadExportOrReport(const char* library, const char* name) {
  ExportError error;
  auto* function = LoadExport<Function>(library, name, error);
  if (function != nullptr) return function;
  if (error.libraryMissing) {
    ReportCannot("load", library, error.reason);
  } else {
    ReportCannot("load", name, std::string("no such export in ") + library);
  }
  return nullptr;
}

// The UTF-16 form of a path or argument, which the CLI holds as UTF-8, into
// `out`, whose memory is kept for the next; bytes that are not UTF-8 are
// read as the system's narrow text, as a POSIX system names files.
inline void AssignUtf16(const std::string& text, std::u16string& out) {
  out.resize(text.size());
  const std::optional<size_t> units = DecodeUtf8(text, out);
  out.resize(units ? *units : AnsiToUtf16(text, out));
}

inline std::u16string Utf16(const std::string& text) {
  std::u16string out;
  AssignUtf16(text, out);
  return out;
}

inline void AssignUtf8(std::u16string_view text, std::string& out) {
  out.resize(text.size() * kMaxUtf8BytesPerUnit);
  out.resize(EncodeUtf8(text, out));
}

inline std::string Utf8(std::u16string_view text) {
  std::string out;
  AssignUtf8(text, out);
  return out;
}

}  // namespace halvorn::cli
