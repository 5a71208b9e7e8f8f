#include "tools/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>

#include "tools/messages.h"

namespace halvorn::cli {
namespace {

// getopt_long's codes for the long options: past every character.
constexpr int kLongCodeBase = 256;

bool IsNegativeNumber(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-' &&
         std::all_of(arg.begin() + 1, arg.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

class Parser {
 public:
  Parser(const std::vector<std::string>& args, OptionTable options, bool negativeOperands)
      : storage_(args), options_(options) {
    storage_.insert(storage_.begin(), "halvorn");
    for (std::string& arg : storage_) {
      char* text = arg.data();
      // Shown to getopt without its sign, so that it is not taken for
      // options; it gets the sign back as it comes out.
      if (negativeOperands && &arg != &storage_.front() && IsNegativeNumber(arg)) {
        negatives_.push_back(++text);
      }
      argv_.push_back(text);
    }
    argv_.push_back(nullptr);
    for (size_t i = 0; i < options_.size(); ++i) {
      const CommandOption& known = *options_[i];
      const int takesValue = known.valueName != nullptr ? required_argument : no_argument;
      longOptions_.push_back({known.longName, takesValue, nullptr, kLongCodeBase + static_cast<int>(i)});
      if (known.shortName != 0) {
        shortOptions_ += known.shortName;
        if (takesValue == required_argument) shortOptions_ += ':';
      }
    }
    longOptions_.push_back({nullptr, 0, nullptr, 0});
  }

  std::optional<CommandLine> Parse(std::string& error) {
    CommandLine parsed;
    const int argc = static_cast<int>(argv_.size()) - 1;
    optind = 0;  // starts getopt_long afresh
    opterr = 0;  // its messages are ours
    for (;;) {
      const int code = getopt_long(argc, argv_.data(), shortOptions_.c_str(), longOptions_.data(), nullptr);
      if (code == -1) break;
      if (code == 1) {
        parsed.operands.emplace_back(Original(optarg));
        continue;
      }
      const CommandOption* known = Find(code == '?' || code == ':' ? optopt : code);
      // A value given to a flag comes as '?' from glibc's getopt_long, and
      // as ':' from the BSD one that MinGW has.
      const bool flagGivenValue = code == ':' && known != nullptr && known->valueName == nullptr;
      if (code == '?' || flagGivenValue) {
        error = known != nullptr ? "--" + std::string(known->longName) + " takes no value" : Unknown();
        return std::nullopt;
      }
      const std::string name = "--" + std::string(known->longName);
      if (code == ':') {
        error = name + " needs " + known->valueArticle + " " + known->valueName;
        return std::nullopt;
      }
      const bool takesValue = known->valueName != nullptr;
      if (!parsed.given.emplace(known, takesValue ? Original(optarg) : "").second && takesValue) {
        error = name + " given twice";
        return std::nullopt;
      }
    }
    for (int i = optind; i < argc; ++i) parsed.operands.emplace_back(Original(argv_[static_cast<size_t>(i)]));
    return parsed;
  }

 private:
  // Out of the option codes: "RETURN_IN_ORDER" mode, and ':' for a missing value.
  std::string shortOptions_ = "-:";
  std::vector<option> longOptions_;

  // Compares addresses, not text: "-20" was passed as a pointer to its "2", so one step back
  // reaches the sign, while a plain "20" stays as it is.
  const char* Original(const char* arg) const {
    return std::find(negatives_.begin(), negatives_.end(), arg) != negatives_.end() ? arg - 1 : arg;
  }

  const CommandOption* Find(int code) const {
    if (code >= kLongCodeBase) return options_[static_cast<size_t>(code - kLongCodeBase)];
    for (const CommandOption* known : options_) {
      if (code != 0 && known->shortName == code) return known;
    }
    return nullptr;
  }

  // The option getopt_long did not know: a short one by its character, a long
  // one as it was written, without its value.
  std::string Unknown() const {
    if (optopt != 0) return "unknown option " + Shown(std::string{'-', static_cast<char>(optopt)}, Quoting::kWhenNeeded);
    std::string written = argv_[static_cast<size_t>(optind - 1)];
    written = written.substr(0, written.find('='));
    const std::string prefix = written.substr(2);
    const auto matches = std::count_if(options_.begin(), options_.end(), [&prefix](const CommandOption* known) {
      return std::string_view(known->longName).starts_with(prefix);
    });
    return (matches > 1 ? "ambiguous option " : "unknown option ") + Shown(written, Quoting::kWhenNeeded);
  }

  std::vector<std::string> storage_;
  OptionTable options_;
  std::vector<char*> argv_;
  std::vector<const char*> negatives_;
};

}  // namespace

std::optional<std::string> CommandLine::Value(const CommandOption& option) const {
  const auto found = given.find(&option);
  if (found == given.end()) return std::nullopt;
  return found->second;
}

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, OptionTable options,
                                            bool negativeOperands, std::string& error) {
  return Parser(args, options, negativeOperands).Parse(error);
}

}  // namespace halvorn::cli
