/*
 * Holds the help texts of the commands and prints them in two forms. PrintHelp writes synopses
 * with their descriptions to standard output, while UsageError writes a message and then the bare
 * synopses to standard error. Both walk the same table of commands, and the functions return the
 * exit status for the caller to pass on.
 */
#include "tools/usage.h"

#include <cstdio>

#include "tools/messages.h"

namespace halvorn::cli {

// The synopsis has no newline, since the printing code adds one, but the description must end with
// its own. The header's extern declaration gives this constant external linkage, which a
// namespace-scope const would otherwise lack.
const CommandHelp kExifHelp = {
    "exif", "halvorn exif [OPTION]... FILE|FOLDER|-...",
    "  Prints the EXIF report of each JPEG FILE (\"-\": standard input) in UTF-8;\n"
    "  a FOLDER stands for the .jpg, .jpeg and .jpe files in it, by name. Unless\n"
    "  one FILE is named, each report is headed by a line \"==> FILE <==\".\n"
    "  -r, --recursive          also the files of its subfolders, where their names\n"
    "                           fall; links to folders are not followed\n"
    "  -j, --json               one JSON object a line, \"SourceFile\" first\n"
    "      --csv                CSV: a header row, then one row a file\n"
    "      --files-from LIST    also each path of the file LIST (\"-\": standard\n"
    "                           input), one a line, read as it comes\n"
    "  -0, --null               the paths of LIST are separated by NUL\n"
    "  -o, --report PATH        one FILE only: also writes its report, as the\n"
    "                           export writes it, to PATH (\"-\": standard output,\n"
    "                           in place of the printed report)\n"
    "  -q, --quiet              no progress line and no closing count\n"};
const CommandHelp kComposeHelp = {
    "compose", "halvorn compose BASE OVERLAY X Y OUT [--and]",
    "  Places the bitmap OVERLAY on the bitmap BASE with its top-left corner at\n"
    "  (X, Y), copied over it or, with --and, combined by a bitwise AND, and saves\n"
    "  the result as the 24-bit BMP file OUT. One of BASE and OVERLAY may be \"-\",\n"
    "  standard input, and OUT \"-\", standard output.\n"};
const CommandHelp kTextHelp = {
    "text", "halvorn text TEXTFILE OUT --size WIDTHxHEIGHT --line-height N",
    "  Draws the first 60 lines of TEXTFILE in bold Courier New, N pixels a line,\n"
    "  on a white picture of WIDTH x HEIGHT pixels, saved as the BMP file OUT.\n"
    "  N is also the font's cell height: 0 picks the default cell, and a negative\n"
    "  N is an em height, the lines then rising one above the other. TEXTFILE may\n"
    "  be \"-\", standard input, and OUT \"-\", standard output.\n"};

namespace {

// The order here is the order of printing. A command left out of this table appears in neither the
// usage lines nor the help, even when it is passed to PrintHelp.
constexpr const CommandHelp* kCommands[] = {&kExifHelp, &kComposeHelp, &kTextHelp};

// These numbers repeat kOk, kFailed and kUsage by hand, so a change to either must be made in
// both.
constexpr const char* kExitText =
    "Exit status: 0 on success; 1 when a file could not be read or written, or\n"
    "is not a JPEG file, or a folder holds none; 2 on a usage error.\n";

void PrintUsage(std::FILE* out) {
  // Only the first line carries the word; the seven spaces that replace it are as wide as "usage:
  // ", so the synopses line up.
  const char* lead = "usage: ";
  for (const CommandHelp* command : kCommands) {
    std::fprintf(out, "%s%s\n", lead, command->synopsis);
    lead = "       ";
  }
  std::fprintf(out, "%shalvorn -h|--help | -V|--version | COMMAND --help\n", lead);
}

}  // namespace

int PrintHelp(const CommandHelp* only) {
  for (const CommandHelp* command : kCommands) {
    // Commands are matched by address, not by name: a copy of a CommandHelp would match none, and
    // only the exit statuses would be printed.
    if (only == nullptr || only == command) std::printf("%s\n%s", command->synopsis, command->description);
  }
  std::printf("\n%s", kExitText);
  return kOk;
}

int PrintVersion() {
  // The macro must expand to a C string, as %s expects.
  std::printf("halvorn %s\n", HALVORN_VERSION);
  return kOk;
}

int UsageError(const std::string& message) {
  Report(message);
  PrintUsage(stderr);
  return kUsage;
}

}  // namespace halvorn::cli
