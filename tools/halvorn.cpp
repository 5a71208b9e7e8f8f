// halvorn: runs the libraries' exports from the command line. Each library is
// loaded by name and its export looked up by name, as a host application does.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/bitmap_commands.h"
#include "tools/command_line.h"
#include "tools/exif_command.h"
#include "tools/messages.h"
#include "tools/standard_streams.h"
#include "tools/usage.h"
#if defined(_WIN32)
#include "tools/windows_system.h"
#endif

namespace {

using namespace halvorn::cli;

// "halvorn [OPTION]... COMMAND ARGS...": the options before the command are the
// program's own.
int Run(const std::vector<std::string>& args) {
  auto command = args.begin();
  while (command != args.end() && command->starts_with("-") && *command != "-") ++command;
  std::string error;
  const std::optional<CommandLine> line = ParseCommandLine({args.begin(), command}, kProgramOptions, false, error);
  if (!line) return UsageError(error);
  if (line->Has(kHelpOption)) return PrintHelp(nullptr);
  if (line->Has(kVersionOption)) return PrintVersion();
  if (command == args.end()) return UsageError("no command given");
  const std::vector<std::string> rest(command + 1, args.end());
  using Runner = int (*)(const std::vector<std::string>&);
  const std::pair<const CommandHelp*, Runner> runners[] = {
      {&kExifHelp, RunExif}, {&kComposeHelp, RunCompose}, {&kTextHelp, RunText}};
  for (const auto& [help, run] : runners) {
    if (*command == help->name) return run(rest);
  }
  if (*command == "help") return PrintHelp(nullptr);
  return UsageError("unknown command " + Shown(*command, Quoting::kWhenNeeded));
}

// Runs the command line, then checks that standard output took all of it.
int RunToTheEnd(const std::vector<std::string>& args) {
  const int status = Run(args);
  if (!FlushStdout()) return kFailed;
  if (std::fclose(stdout) != 0) {
    ReportCannot("write", kStandardOutputName, errno);
    return kFailed;
  }
  return status;
}

}  // namespace

#if defined(_WIN32)
// The arguments come as UTF-16, and are turned into the CLI's UTF-8 once.
int wmain(int argc, wchar_t** argv) { return RunToTheEnd(StartWindowsRun(argc, argv)); }
#else
int main(int argc, char** argv) { return RunToTheEnd(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
