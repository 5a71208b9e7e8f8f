// Full paths sorted into the files of drives and shares and everything else,
// and the \\?\ form of a long one; on Windows, the system's full path of a
// caller's path.
#include "common/windows_path.h"

#include <algorithm>
#include <array>

namespace halvorn {
namespace {

constexpr std::u16string_view kVerbatimPrefix = u"\\\\?\\";
constexpr std::u16string_view kVerbatimSharePrefix = u"\\\\?\\UNC\\";
constexpr std::u16string_view kSharePrefix = u"\\\\";

bool IsSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

char16_t AsciiUpper(char16_t unit) {
  return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - (u'a' - u'A')) : unit;
}

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  return std::ranges::equal(a, b, {}, AsciiUpper, AsciiUpper);
}

bool StartsWithIgnoringAsciiCase(std::u16string_view path, std::u16string_view prefix) {
  return path.size() >= prefix.size() && EqualsIgnoringAsciiCase(path.substr(0, prefix.size()), prefix);
}

// X:\ with a letter X.
bool StartsWithDriveRoot(std::u16string_view path) {
  const char16_t drive = AsciiUpper(path.empty() ? u'\0' : path[0]);
  return path.size() >= 3 && drive >= u'A' && drive <= u'Z' && path[1] == u':' && path[2] == u'\\';
}

// The share named at the start of `fromServer`, what follows \\ or \\?\UNC\;
// nullopt unless both the server and the share have a name.
std::optional<std::u16string_view> ShareName(std::u16string_view fromServer) {
  const size_t serverEnd = fromServer.find(u'\\');
  if (serverEnd == 0 || serverEnd == std::u16string_view::npos) return std::nullopt;
  const std::u16string_view fromShare = fromServer.substr(serverEnd + 1);
  const std::u16string_view share = fromShare.substr(0, fromShare.find(u'\\'));
  if (share.empty()) return std::nullopt;
  return share;
}

// Pipes and mailslots are reached through shares of those names, on another
// machine or on this one by its network name.
bool IsShareOfFiles(std::u16string_view fromServer) {
  const std::optional<std::u16string_view> share = ShareName(fromServer);
  return share && !EqualsIgnoringAsciiCase(*share, u"PIPE") && !EqualsIgnoringAsciiCase(*share, u"MAILSLOT");
}

// The names the system maps to a device in any folder, whatever follows a
// dot or a colon in them and with trailing spaces: "NUL", "nul.txt",
// "COM1 ", "lpt1:". Refused in any spelling of a path, even one where they
// would name a file, so that no call depends on how a system version maps
// them.
bool IsReservedDeviceName(std::u16string_view name) {
  std::u16string_view stem = name.substr(0, name.find_first_of(u".:"));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  constexpr std::array<std::u16string_view, 6> kDevices = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
  const auto isStem = [stem](std::u16string_view device) { return EqualsIgnoringAsciiCase(stem, device); };
  if (std::ranges::any_of(kDevices, isStem)) return true;
  // The serial and parallel ports: a digit, or a superscript 1, 2 or 3.
  constexpr std::u16string_view kPortNumbers = u"0123456789\u00B9\u00B2\u00B3";
  return stem.size() == 4 && (StartsWithIgnoringAsciiCase(stem, u"COM") || StartsWithIgnoringAsciiCase(stem, u"LPT")) &&
         kPortNumbers.find(stem[3]) != std::u16string_view::npos;
}

std::u16string_view LastComponent(std::u16string_view path) {
  const size_t separator = path.rfind(u'\\');
  return separator == std::u16string_view::npos ? path : path.substr(separator + 1);
}

// `fullPath` itself while it opens as it is; past the classic limit, the
// same path behind `longPrefix`, which replaces its first `replaced` units.
std::u16string InLongFormWhenLong(std::u16string_view fullPath, std::u16string_view longPrefix, size_t replaced) {
  if (fullPath.size() <= kMaxClassicPathUnits) return std::u16string(fullPath);
  return std::u16string(longPrefix).append(fullPath.substr(replaced));
}

}  // namespace

bool InDeviceNamespace(std::u16string_view path) noexcept {
  if (path.size() < 3 || !IsSeparator(path[0])) return false;
  // \??\ hands what follows to the system as a name of its own namespace.
  if (path.size() >= 4 && path[1] == u'?' && path[2] == u'?' && IsSeparator(path[3])) return true;
  const bool localDevice =
      IsSeparator(path[1]) && (path[2] == u'.' || path[2] == u'?') && (path.size() == 3 || IsSeparator(path[3]));
  if (!localDevice) return false;
  if (!path.starts_with(kVerbatimPrefix)) return true;
  const std::u16string_view rest = path.substr(kVerbatimPrefix.size());
  const bool namesShare = StartsWithIgnoringAsciiCase(rest, u"UNC\\") && ShareName(rest.substr(4)).has_value();
  return !StartsWithDriveRoot(rest) && !namesShare;
}

std::optional<std::u16string> OpenableFullPath(std::u16string_view fullPath) {
  // The system's full paths hold backslashes only; within a \\?\ path a
  // slash would be part of a name.
  if (InDeviceNamespace(fullPath) || fullPath.find(u'/') != std::u16string_view::npos ||
      IsReservedDeviceName(LastComponent(fullPath))) {
    return std::nullopt;
  }
  // A \\?\ path, of a drive or a share as InDeviceNamespace saw, opens at
  // any length.
  if (fullPath.starts_with(kVerbatimPrefix)) {
    const bool ofFiles = StartsWithDriveRoot(fullPath.substr(kVerbatimPrefix.size())) ||
                         IsShareOfFiles(fullPath.substr(kVerbatimSharePrefix.size()));
    if (!ofFiles) return std::nullopt;
    return std::u16string(fullPath);
  }
  if (StartsWithDriveRoot(fullPath)) return InLongFormWhenLong(fullPath, kVerbatimPrefix, 0);
  if (fullPath.starts_with(kSharePrefix) && IsShareOfFiles(fullPath.substr(kSharePrefix.size()))) {
    return InLongFormWhenLong(fullPath, kVerbatimSharePrefix, kSharePrefix.size());
  }
  return std::nullopt;  // not a full path: relative, or from the current drive's root
}

#if defined(_WIN32)
namespace {

// The longest path the system takes, in UTF-16 units; a longer one could be
// cut short on its way to the system, and name another file.
constexpr size_t kMaxSystemPathUnits = 32767;

// The full path of `path` as the system makes it: from the current folder,
// with . and .. resolved, trailing dots and spaces dropped, and a reserved
// device name turned into its \\.\ name. The current folder may change
// between two calls, so a buffer found too short is grown a few times only.
std::optional<std::wstring> FullPathName(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return std::nullopt;
    // A length that fits leaves out the NUL; one that does not counts it.
    const bool fitted = length < full.size();
    full.resize(length);
    if (fitted) return full;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::wstring> SystemPath(std::u16string_view path) noexcept {
  if (path.empty() || path.size() > kMaxSystemPathUnits || path.find(u'\0') != std::u16string_view::npos ||
      InDeviceNamespace(path)) {
    return std::nullopt;
  }
  try {
    const std::optional<std::wstring> full = FullPathName(std::wstring(path.begin(), path.end()));
    if (!full) return std::nullopt;
    const std::optional<std::u16string> name = OpenableFullPath(std::u16string(full->begin(), full->end()));
    if (!name) return std::nullopt;
    return std::wstring(name->begin(), name->end());
  } catch (...) {
    return std::nullopt;  // no memory for the name
  }
}
#endif

}  // namespace halvorn
