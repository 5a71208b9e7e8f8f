#include "tools/messages.h"

#include <cstdio>
#include <cstring>

#include "tools/standard_streams.h"

namespace halvorn::cli {
namespace {

bool statusShown = false;

// Back to the start of the line, and erased to its end.
constexpr const char* kEraseLine = "\r\033[K";

}  // namespace

std::string Quoted(const std::string& what) {
  std::string quoted = "'";  // appended, not added: GCC 12 misreads the sum as an overlap
  quoted += what;
  quoted += '\'';
  return quoted;
}

void Report(const std::string& text) {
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
