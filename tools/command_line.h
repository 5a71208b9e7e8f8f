// A command's options, parsed by getopt_long as other command-line tools
// parse theirs: "--name value" and "--name=value", unique abbreviations of
// long names, short options combined ("-rq") or with their value attached
// ("-oPATH"), and "--" ending the options. Options and operands may come in
// any order.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace halvorn::cli {

// One option a command knows.
struct CommandOption {
  const char* longName;   // without its "--"
  char shortName;         // 0 for none
  const char* valueName;  // what the value is, as a missing one is told ("a PATH"); null for a flag
};

struct CommandLine {
  std::vector<std::string> operands;
  std::map<std::string, std::string> values;  // by long name
  std::set<std::string> flags;                // by long name

  bool Has(const std::string& name) const { return flags.count(name) != 0 || values.count(name) != 0; }
  std::optional<std::string> Value(const std::string& name) const;
};

// Parses `args` (the command's arguments, without its name). A flag may be
// repeated, but a value may be given only once. With `negativeOperands` an
// argument that is a negative whole number, as "-20", is an operand. On a
// usage error, nullopt and `error` says what is wrong, naming the option.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            const std::vector<CommandOption>& options, bool negativeOperands,
                                            std::string& error);

}  // namespace halvorn::cli
