// Everything the CLI tells on standard error. Each message comes after the
// standard output written before it, and in place of the status line, which
// it erases first; the status line is drawn again by its next update.
#pragma once

#include <string>

namespace halvorn::cli {

// "'WHAT'", as messages name a file.
std::string Quoted(const std::string& what);

// "halvorn: TEXT".
void Report(const std::string& text);

// Every failure to use a file is told in one form: "halvorn: cannot VERB
// 'WHAT': REASON".
void ReportCannot(const char* verb, const std::string& what, const std::string& reason);
void ReportCannot(const char* verb, const std::string& what, int error);

// One line on standard error, drawn over itself; only for a terminal.
void ShowStatusLine(const std::string& text);
void EraseStatusLine();

}  // namespace halvorn::cli
