// What the CLI says of its commands: the synopsis of each, its help, made
// from its option table, and the exit statuses. A usage error prints the
// synopses and exits with kUsage.
#pragma once

#include <algorithm>
#include <iterator>
#include <string>

#include "tools/command_line.h"

namespace halvorn::cli {

inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

struct CommandHelp {
  const char* name;
  const char* synopsis;
  const char* description;  // lines indented by two spaces; may be empty
  OptionTable options;
};

// The program's own options, which come before the command. Every command
// takes --help as well; its help is told once, among the program's options.
inline constexpr CommandOption kHelpOption{
    .longName = "help", .shortName = 'h', .help = "the help of every command, or after COMMAND, of that one"};
inline constexpr CommandOption kVersionOption{.longName = "version", .shortName = 'V', .help = "the version"};
inline constexpr const CommandOption* kProgramOptions[] = {&kHelpOption, &kVersionOption};
static_assert(IsWellFormed(kProgramOptions));
inline constexpr CommandHelp kProgramHelp = {
    "halvorn", "halvorn -h|--help | -V|--version | COMMAND --help", "", kProgramOptions};

// Whether the help and the manual tell of `option` with `command`: a command's
// own options with it, those every command shares with the program's.
constexpr bool TellsOf(const CommandHelp& command, const CommandOption* option) {
  return &command == &kProgramHelp || std::ranges::find(kProgramOptions, option) == std::end(kProgramOptions);
}

// The help of one command, or of all of them with null.
int PrintHelp(const CommandHelp* only);

int PrintVersion();

// Tells `message` and the synopses on standard error; returns kUsage.
int UsageError(const std::string& message);

}  // namespace halvorn::cli
