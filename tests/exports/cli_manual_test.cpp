// The manual page and the CLI's option tables name the same options: each
// command's section lists exactly its table's options as items ("-o, --report
// PATH"), the options every command shares are listed once under OPTIONS,
// and no long option is named anywhere that no table has. The help texts
// name only their own command's options.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tools/bitmap_commands.h"
#include "tools/exif_command.h"
#include "tools/usage.h"

namespace {

using halvorn::cli::CommandHelp;
using halvorn::cli::CommandOption;

const CommandHelp* const kCommands[] = {&halvorn::cli::kProgramHelp, &halvorn::cli::kExifHelp,
                                        &halvorn::cli::kComposeHelp, &halvorn::cli::kTextHelp};

// The command whose options each section of the manual lists.
const std::map<std::string, const CommandHelp*> kSectionCommands = {
    {"OPTIONS", &halvorn::cli::kProgramHelp},      {"exif", &halvorn::cli::kExifHelp},
    {"Output formats", &halvorn::cli::kExifHelp}, {"Many files", &halvorn::cli::kExifHelp},
    {"compose", &halvorn::cli::kComposeHelp},      {"text", &halvorn::cli::kTextHelp},
};

// An option as the manual's item names it: "-o, --report PATH", "--csv".
std::string ItemTag(const CommandOption& option) {
  std::string tag = option.shortName != 0 ? std::string{'-', option.shortName, ',', ' '} : "";
  tag.append("--").append(option.longName);
  if (option.valueName != nullptr) tag.append(" ").append(option.valueName);
  return tag;
}

// The items a command's sections of the manual should list.
std::vector<std::string> TableTags(const CommandHelp& command) {
  std::vector<std::string> tags;
  for (const CommandOption* option : command.options) {
    if (halvorn::cli::TellsOf(command, option)) tags.push_back(ItemTag(*option));
  }
  std::sort(tags.begin(), tags.end());
  return tags;
}

// A macro's arguments: words, or runs in double quotes.
std::vector<std::string> Arguments(const std::string& text) {
  std::vector<std::string> arguments;
  for (size_t at = 0; at < text.size();) {
    if (text[at] == ' ') {
      ++at;
    } else if (text[at] == '"') {
      const size_t end = std::min(text.find('"', at + 1), text.size());
      arguments.push_back(text.substr(at + 1, end - at - 1));
      at = end + 1;
    } else {
      const size_t end = std::min(text.find(' ', at), text.size());
      arguments.push_back(text.substr(at, end - at));
      at = end;
    }
  }
  return arguments;
}

// A line of the page as it reads, for the font macros and escapes it uses:
// ".B" and ".I" set their arguments apart, ".BR" and the other alternating
// macros join them.
std::string Rendered(const std::string& line) {
  std::string text = line;
  if (line.size() > 1 && line[0] == '.') {
    const size_t space = std::min(line.find(' '), line.size());
    const std::string macro = line.substr(1, space - 1);
    const std::vector<std::string> arguments = Arguments(line.substr(space));
    const char* separator = macro == "B" || macro == "I" || macro == "SH" || macro == "SS" ? " " : "";
    text.clear();
    for (const std::string& argument : arguments) text += (text.empty() ? "" : separator) + argument;
  }
  static const std::regex kEscape(R"(\\f[BIPR]|\\&)");
  text = std::regex_replace(text, kEscape, "");
  text = std::regex_replace(text, std::regex(R"(\\\(dq)"), "\"");
  return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

// The long options `text` names, without their dashes.
std::set<std::string> LongOptionsIn(const std::string& text) {
  static const std::regex kLongOption("--([A-Za-z0-9][-A-Za-z0-9]*)");
  std::set<std::string> names;
  for (std::sregex_iterator it(text.begin(), text.end(), kLongOption), end; it != end; ++it) names.insert((*it)[1]);
  return names;
}

struct Manual {
  std::map<std::string, std::vector<std::string>> items;  // the option items by section
  std::set<std::string> longNames;                         // every "--name" the page has
};

Manual ReadManual() {
  std::ifstream in(HALVORN_SOURCE_DIR "/docs/halvorn.1.in");
  EXPECT_TRUE(in) << "the manual page cannot be read";
  Manual manual;
  std::string section;
  bool tagFollows = false;
  for (std::string line; std::getline(in, line);) {
    const std::string text = Rendered(line);
    if (line.starts_with(".SH ") || line.starts_with(".SS ")) section = text;
    if (tagFollows && text.starts_with("-")) manual.items[section].push_back(text);
    tagFollows = line == ".TP";
    manual.longNames.merge(LongOptionsIn(text));
  }
  return manual;
}

TEST(CliManual, EachCommandsSectionsListItsOptions) {
  const Manual manual = ReadManual();
  std::map<const CommandHelp*, std::vector<std::string>> listed;
  for (const auto& [section, items] : manual.items) {
    const auto command = kSectionCommands.find(section);
    if (command == kSectionCommands.end()) {
      ADD_FAILURE() << "section " << section << " lists options of no command";
      continue;
    }
    listed[command->second].insert(listed[command->second].end(), items.begin(), items.end());
  }
  for (const CommandHelp* command : kCommands) {
    std::vector<std::string>& items = listed[command];
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, TableTags(*command)) << "the manual's options of " << command->name;
  }
}

TEST(CliManual, NamesNoOptionThatNoTableHas) {
  std::set<std::string> known;
  for (const CommandHelp* command : kCommands) {
    for (const CommandOption* option : command->options) known.insert(option->longName);
  }
  const Manual manual = ReadManual();
  ASSERT_FALSE(manual.longNames.empty());
  for (const std::string& name : manual.longNames) EXPECT_TRUE(known.count(name)) << "--" << name;
}

TEST(CliHelp, NamesOnlyItsCommandsOptions) {
  for (const CommandHelp* command : kCommands) {
    std::set<std::string> own;
    std::string text = std::string(command->synopsis) + "\n" + command->description;
    for (const CommandOption* option : command->options) {
      own.insert(option->longName);
      text.append("\n").append(option->help);
    }
    for (const std::string& name : LongOptionsIn(text)) {
      EXPECT_TRUE(own.count(name)) << command->name << "'s help names --" << name;
    }
  }
}

}  // namespace
