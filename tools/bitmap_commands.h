// `halvorn compose` and `halvorn text`: the two commands that save a bitmap.
#pragma once

#include <string>
#include <vector>

#include "tools/command_line.h"
#include "tools/usage.h"

namespace halvorn::cli {

namespace compose_option {
inline constexpr CommandOption kAnd{.longName = "and", .help = "a bitwise AND of OVERLAY and BASE, not a copy"};
}  // namespace compose_option

inline constexpr const CommandOption* kComposeOptions[] = {&compose_option::kAnd, &kHelpOption};
static_assert(IsWellFormed(kComposeOptions));

inline constexpr CommandHelp kComposeHelp = {
    "compose", "halvorn compose BASE OVERLAY X Y OUT [--and]",
    "  Places the bitmap OVERLAY on the bitmap BASE with its top-left corner at\n"
    "  (X, Y), copied over it or, with --and, combined by a bitwise AND, and saves\n"
    "  the result as the 24-bit BMP file OUT. One of BASE and OVERLAY may be \"-\",\n"
    "  standard input, and OUT \"-\", standard output.\n",
    kComposeOptions};

namespace text_option {
inline constexpr CommandOption kSize{.longName = "size",
                                     .valueName = "WIDTHxHEIGHT",
                                     .valueArticle = "a",
                                     .help = "the picture's width and height in pixels"};
inline constexpr CommandOption kLineHeight{.longName = "line-height",
                                           .valueName = "N",
                                           .valueArticle = "an",
                                           .help = "the pixels a line, and the font's cell height"};
}  // namespace text_option

inline constexpr const CommandOption* kTextOptions[] = {&text_option::kSize, &text_option::kLineHeight,
                                                        &kHelpOption};
static_assert(IsWellFormed(kTextOptions));

inline constexpr CommandHelp kTextHelp = {
    "text", "halvorn text TEXTFILE OUT --size WIDTHxHEIGHT --line-height N",
    "  Draws the first 60 lines of TEXTFILE in bold Courier New, N pixels a line,\n"
    "  on a white picture of WIDTH x HEIGHT pixels, saved as the BMP file OUT.\n"
    "  N is also the font's cell height: 0 picks the default cell, and a negative\n"
    "  N is an em height, the lines then rising one above the other. TEXTFILE may\n"
    "  be \"-\", standard input, and OUT \"-\", standard output.\n",
    kTextOptions};

// Each runs its command on its arguments and returns the exit status.
int RunCompose(const std::vector<std::string>& args);
int RunText(const std::vector<std::string>& args);

}  // namespace halvorn::cli
