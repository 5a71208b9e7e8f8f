// Everything the CLI tells on standard error. Each message comes after the
// standard output written before it, and in place of the status line, which
// it erases first; the status line is drawn again by its next update.
#pragma once

#include <string>
#include <string_view>

namespace halvorn::cli {

enum class Quoting { kAlways, kWhenNeeded };

// A name or a text from outside, as the terminal is shown it. A control
// character (C0, DEL or C1), or a byte that is not part of UTF-8, would act
// on the terminal or pass for other text, so such a text is written as a
// shell reads it back: plain runs in single quotes, each quote as \', and
// the other characters in $'...' with C escapes ('a.jpg'$'\r'). The rest
// stands as it is, in single quotes with kAlways; with kWhenNeeded only a
// text that holds a quote or a character to escape is quoted, so that an
// unquoted text never looks like a quoted one.
std::string Shown(std::string_view text, Quoting quoting);

// "'WHAT'", as messages name a file.
inline std::string Quoted(std::string_view what) { return Shown(what, Quoting::kAlways); }

// "halvorn: TEXT"; kept in the thread's MessageCapture while it has one.
void Report(const std::string& text);

// Every failure to use a file is told in one form: "halvorn: cannot VERB
// 'WHAT': REASON".
void ReportCannot(const char* verb, const std::string& what, const std::string& reason);
void ReportCannot(const char* verb, const std::string& what, int error);

// One line on standard error, drawn over itself; only for a terminal.
void ShowStatusLine(const std::string& text);
void EraseStatusLine();

}  // namespace halvorn::cli
