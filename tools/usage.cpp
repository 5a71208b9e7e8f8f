/*
 * Prints the help, the version and usage errors, and returns the matching exit status. One table
 * of commands sets the order of both the synopses and the full help, whose options are filtered by
 * TellsOf and laid out in columns. Help goes to standard output, the synopses after a usage error
 * to standard error.
 */
#include "tools/usage.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "tools/bitmap_commands.h"
#include "tools/exif_command.h"
#include "tools/messages.h"

namespace halvorn::cli {
namespace {

// Pointers, not copies: PrintHelp and TellsOf recognise a command by its address.
constexpr const CommandHelp* kCommands[] = {&kExifHelp, &kComposeHelp, &kTextHelp, &kProgramHelp};

constexpr const char* kExitText =
    "Exit status: 0 on success; 1 when a file could not be read or written, or\n"
    "is not a JPEG file, or a folder holds none; 2 on a usage error.\n";

// The column where each option's help starts.
constexpr size_t kHelpColumn = 27;

void PrintUsage(std::FILE* out) {
  const char* lead = "usage: ";
  for (const CommandHelp* command : kCommands) {
    std::fprintf(out, "%s%s\n", lead, command->synopsis);
    lead = "       ";
  }
}

// "  -o, --report PATH", then its help, each line of it at the help column.
void PrintOption(const CommandOption& option) {
  // Six spaces stand in for "  -h, ", so long names line up.
  std::string text = option.shortName != 0 ? std::string{' ', ' ', '-', option.shortName, ',', ' '} : "      ";
  text.append("--").append(option.longName);
  if (option.valueName != nullptr) text.append(" ").append(option.valueName);
  // "  -V, --version" has 15 characters and is padded to 27; a head of 27 or more keeps one space
  // before its help.
  text.resize(std::max(kHelpColumn, text.size() + 1), ' ');
  for (const char c : std::string_view(option.help)) {
    text += c;
    if (c == '\n') text.append(kHelpColumn, ' ');
  }
  std::printf("%s\n", text.c_str());
}

void PrintCommandHelp(const CommandHelp& command) {
  // The description must end with its own newline, or the first option would continue its last
  // line.
  std::printf("%s\n%s", command.synopsis, command.description);
  for (const CommandOption* option : command.options) {
    if (TellsOf(command, option)) PrintOption(*option);
  }
}

}  // namespace

int PrintHelp(const CommandHelp* only) {
  for (const CommandHelp* command : kCommands) {
    if (only == nullptr || only == command) PrintCommandHelp(*command);
  }
  std::printf("\n%s", kExitText);
  return kOk;
}

int PrintVersion() {
  std::printf("halvorn %s\n", HALVORN_VERSION);
  return kOk;
}

int UsageError(const std::string& message) {
  Report(message);
  PrintUsage(stderr);
  return kUsage;
}

}  // namespace halvorn::cli
