#include "tools/messages.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/unicode.h"
#include "tools/deferred_output.h"
#include "tools/standard_streams.h"

namespace halvorn::cli {
namespace {

bool statusShown = false;

// Back to the start of the line, and erased to its end.
constexpr const char* kEraseLine = "\r\033[K";

// The bytes of the character at `text[at]` when it is shown as it is; 0 for
// a quote, and for a byte to escape.
size_t PlainLength(std::string_view text, size_t at) {
  const auto lead = static_cast<uint8_t>(text[at]);
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F && lead != '\'' ? 1 : 0;
  const size_t length = ValidUtf8SequenceLength(text.substr(at));
  if (length == 0) return 0;
  // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
  const bool control = lead == 0xC2 && static_cast<uint8_t>(text[at + 1]) < 0xA0;
  return control ? 0 : length;
}

// A byte as $'...' writes it: \a to \r by letter, any other in octal.
void AppendEscaped(std::string& out, uint8_t byte) {
  out += '\\';
  if (byte >= '\a' && byte <= '\r') {
    out += "abtnvfr"[byte - '\a'];
    return;
  }
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string Shown(std::string_view text, Quoting quoting) {
  size_t plainEnd = 0;
  for (size_t length; plainEnd < text.size() && (length = PlainLength(text, plainEnd)) > 0;) plainEnd += length;
  if (plainEnd == text.size() && quoting == Quoting::kWhenNeeded) return std::string(text);
  enum class Open { kNone, kPlain, kEscaped } open = Open::kNone;
  std::string shown;
  const auto close = [&shown, &open] {
    if (open != Open::kNone) shown += '\'';
    open = Open::kNone;
  };
  for (size_t at = 0; at < text.size();) {
    const size_t plain = PlainLength(text, at);
    if (plain > 0) {
      if (open != Open::kPlain) {
        close();
        shown += '\'';
        open = Open::kPlain;
      }
      shown.append(text.substr(at, plain));
      at += plain;
      continue;
    }
    const auto byte = static_cast<uint8_t>(text[at++]);
    if (byte == '\'') {
      close();
      shown += "\\'";
      continue;
    }
    if (open != Open::kEscaped) {
      close();
      shown += "$'";
      open = Open::kEscaped;
    }
    AppendEscaped(shown, byte);
  }
  close();
  return shown.empty() ? "''" : shown;
}

void Report(const std::string& text) {
  if (DeferredOutput* output = MessageCapture::Current()) return output->Tell(text);
  // A failed flush is told by the next check of standard output.
  std::fflush(stdout);
  EraseStatusLine();
  std::string line = "halvorn: ";
  line += text;
  line += '\n';
  WriteText(stderr, line);
}

void ReportCannot(const char* verb, const std::string& what, const std::string& reason) {
  Report(std::string("cannot ") + verb + " " + Quoted(what) + ": " + reason);
}

void ReportCannot(const char* verb, const std::string& what, int error) {
  ReportCannot(verb, what, std::strerror(error));
}

void ShowStatusLine(const std::string& text) {
  std::fprintf(stderr, "%s%s", kEraseLine, text.c_str());
  std::fflush(stderr);
  statusShown = true;
}

void EraseStatusLine() {
  if (!statusShown) return;
  std::fputs(kEraseLine, stderr);
  std::fflush(stderr);
  statusShown = false;
}

}  // namespace halvorn::cli
