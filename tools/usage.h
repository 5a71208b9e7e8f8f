// What the CLI says of its commands: the synopsis of each, its help, and the
// exit statuses. A usage error prints the synopses and exits with kUsage.
#pragma once

#include <string>

namespace halvorn::cli {

inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

struct CommandHelp {
  const char* name;
  const char* synopsis;
  const char* description;
};

extern const CommandHelp kExifHelp;
extern const CommandHelp kComposeHelp;
extern const CommandHelp kTextHelp;

// The help of one command, or of all of them with null.
int PrintHelp(const CommandHelp* only);

int PrintVersion();

// Tells `message` and the synopses on standard error; returns kUsage.
int UsageError(const std::string& message);

}  // namespace halvorn::cli
