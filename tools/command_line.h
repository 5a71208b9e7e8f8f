// A command's options, parsed by getopt_long as other command-line tools
// parse theirs: "--name value" and "--name=value", unique abbreviations of
// long names, short options combined ("-rq") or with their value attached
// ("-oPATH"), and "--" ending the options. Options and operands may come in
// any order.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvorn::cli {

// One option a command knows. Each is one constant object, which the
// command's table lists and its code asks the parsed line about, so that a
// misspelt option does not compile.
struct CommandOption {
  const char* longName;                // without its "--"
  char shortName = 0;                  // 0 for none
  const char* valueName = nullptr;     // the value as the help names it ("PATH"); null for a flag
  const char* valueArticle = nullptr;  // "a" or "an", as a missing value is told ("needs a PATH")
  const char* help = "";               // what it does, its help lines separated by '\n'
};

// The options a command knows, in the order its help lists them.
using OptionTable = std::span<const CommandOption* const>;

// Whether each option of `table` has a long name and a short one that no
// other option has, its help, and each value its article; asserted of every
// table as it is compiled.
constexpr bool IsWellFormed(OptionTable table) {
  for (size_t i = 0; i < table.size(); ++i) {
    const CommandOption& option = *table[i];
    if (std::string_view(option.longName).empty() || std::string_view(option.help).empty()) return false;
    if ((option.valueName == nullptr) != (option.valueArticle == nullptr)) return false;
    for (size_t j = 0; j < i; ++j) {
      if (std::string_view(table[j]->longName) == option.longName) return false;
      if (option.shortName != 0 && table[j]->shortName == option.shortName) return false;
    }
  }
  return true;
}

struct CommandLine {
  std::vector<std::string> operands;
  std::map<const CommandOption*, std::string> given;  // each option given, with its value ("" for a flag)

  bool Has(const CommandOption& option) const { return given.count(&option) != 0; }
  std::optional<std::string> Value(const CommandOption& option) const;
};

// Parses `args` (the command's arguments, without its name). A flag may be
// repeated, but a value may be given only once. With `negativeOperands` an
// argument that is a negative whole number, as "-20", is an operand. On a
// usage error, nullopt and `error` says what is wrong, naming the option.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, OptionTable options,
                                            bool negativeOperands, std::string& error);

}  // namespace halvorn::cli
