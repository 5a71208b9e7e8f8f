// Every output of the three exports and of the CLI is replaced whole or kept
// as it was, whatever ends the call: a kill at any moment, an ending signal,
// a full file system, a file size limit, or a second writer of the same name.
//
// One table: each row is an output (an export, called by a small host
// program, or a CLI command) and an interruption. The file at NAME before the
// call is a complete output of its own (another picture or report), the new
// content that of an uninterrupted run; after every interruption NAME holds
// exactly one of the two, and nothing else is left behind: in NAME's folder
// at most the one hidden name a replacement goes through, and nothing in the
// TMPDIR the child was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "tests/replace/child_process.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using halvorn::testing_support::ChildProcess;
using halvorn::testing_support::ChildPlan;
using halvorn::testing_support::Clock;
using halvorn::testing_support::Describe;
using halvorn::testing_support::Ending;

// --- Files --------------------------------------------------------------------

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  out.close();
  return static_cast<bool>(out);
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void Empty(const fs::path& folder) {
  for (const std::string& name : Entries(folder)) fs::remove_all(folder / name);
}

// ThreadSanitizer's runtime, as a program starts, creates a file in TMPDIR and
// unlinks it at once: a kill between the two leaves it, and it is none of the
// program's.
bool IsSanitizerRuntimeFile(const std::string& name) {
#if defined(HALVORN_THREAD_SANITIZER)
  return name.starts_with("tsan.rodata.");
#else
  static_cast<void>(name);
  return false;
#endif
}

// --- The outputs --------------------------------------------------------------

// Sizes that make one call last tens of milliseconds in a plain build, so
// that kills land inside it: a 12 MiB picture from text, a 9 MiB base for
// composing, fifty report calls, and 16 MiB behind the JPEG that the
// CLI reads from a pipe. Each old output is three quarters as high as the
// new one: a file of another size, so that the new one cannot take the old
// one's room on a full file system, and two writers' bytes can mix.
constexpr int kPictureWidth = 2048;
constexpr int kTextHeight = 2048;
constexpr int kBaseHeight = 1536;
constexpr int OldHeight(int height) { return height * 3 / 4; }
constexpr const char* kExifRepeat = "50";
constexpr size_t kStreamPadding = size_t{16} << 20;

// The files the commands read, made for each test.
struct Inputs {
  explicit Inputs(const fs::path& folder);

  fs::path notes, oldText, base, oldBase, overlay, jpeg, oldJpeg;
  std::string stream, oldStream;  // what the CLI reads from standard input
};

const fs::path kSamples = fs::path(HALVORN_SOURCE_DIR) / "samples";

// A base picture of diagonal stripes.
std::string StripedBase(int height) {
  constexpr size_t kRowBytes = size_t{kPictureWidth} * 3;
  halvorn::testing_support::Bytes pixels(kRowBytes * static_cast<size_t>(height));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i / 3 + i / kRowBytes);
  const halvorn::testing_support::Bytes file = halvorn::testing_support::Bmp24File(kPictureWidth, height, pixels);
  return {file.begin(), file.end()};
}

Inputs::Inputs(const fs::path& folder)
    : notes(kSamples / "text/notes.txt"),
      oldText(folder / "old.txt"),
      base(folder / "base.bmp"),
      oldBase(folder / "old-base.bmp"),
      overlay(kSamples / "bmp/overlay.bmp"),
      jpeg(kSamples / "exif/Canon_40D.jpg"),
      oldJpeg(kSamples / "exif/Fujifilm_FinePix_E500.jpg"),
      stream(Read(jpeg) + std::string(kStreamPadding, '\0')),
      oldStream(Read(oldJpeg) + std::string(kStreamPadding, '\0')) {
  fs::create_directories(folder);
  Write(oldText, "An older picture\r\nof other lines\r\n");
  Write(base, StripedBase(kBaseHeight));
  Write(oldBase, StripedBase(OldHeight(kBaseHeight)));
}

enum class Version { kOld, kNew };

// One kind of output: what writes it, and where.
struct Output {
  const char* name;      // in the rows' names
  const char* fileName;  // NAME, alone in an output folder; null when the output is standard output
  bool cli;              // the CLI, which says it failed by its status; else a host of an export
  bool readsStandardInput;
  // The command line of one version, writing to `out`; the program is added
  // in front.
  std::vector<std::string> (*arguments)(const Inputs&, Version, const std::string& out);
};

std::string Text(const Inputs& in, Version version) { return (version == Version::kNew ? in.notes : in.oldText).string(); }
std::string TextHeight(Version version) {
  return std::to_string(version == Version::kNew ? kTextHeight : OldHeight(kTextHeight));
}
#if !defined(_WIN32)
std::string TextSize(Version version) { return std::to_string(kPictureWidth) + "x" + TextHeight(version); }
#endif
// The base and the overlay's place: the new output ANDs it in elsewhere.
std::vector<std::string> Composition(const Inputs& in, Version version) {
  if (version == Version::kNew) return {in.base.string(), in.overlay.string(), "3", "4"};
  return {in.oldBase.string(), in.overlay.string(), "40", "30"};
}
std::string Jpeg(const Inputs& in, Version version) { return (version == Version::kNew ? in.jpeg : in.oldJpeg).string(); }

const Output kOutputs[] = {
    {"Text2BMP", "picture.bmp", false, false,
     [](const Inputs& in, Version v, const std::string& out) {
       return std::vector<std::string>{"text", out, Text(in, v), TextHeight(v), std::to_string(kPictureWidth), "16"};
     }},
    {"BMPImage", "composed.bmp", false, false,
     [](const Inputs& in, Version v, const std::string& out) {
       std::vector<std::string> arguments{"compose"};
       for (std::string& argument : Composition(in, v)) arguments.push_back(std::move(argument));
       arguments.insert(arguments.end(), {v == Version::kNew ? "1" : "0", out});
       return arguments;
     }},
    {"EXIFInfo", "report.txt", false, false,
     [](const Inputs& in, Version v, const std::string& out) {
       return std::vector<std::string>{"exif", Jpeg(in, v), out, kExifRepeat};
     }},
#if !defined(_WIN32)
    {"CliText", "picture.bmp", true, false,
     [](const Inputs& in, Version v, const std::string& out) {
       return std::vector<std::string>{"text", Text(in, v), out, "--size", TextSize(v), "--line-height", "16"};
     }},
    {"CliCompose", "composed.bmp", true, false,
     [](const Inputs& in, Version v, const std::string& out) {
       std::vector<std::string> arguments{"compose"};
       for (std::string& argument : Composition(in, v)) arguments.push_back(std::move(argument));
       arguments.push_back(out);
       if (v == Version::kNew) arguments.push_back("--and");
       return arguments;
     }},
    {"CliExifReport", "report.txt", true, false,
     [](const Inputs& in, Version v, const std::string& out) {
       return std::vector<std::string>{"exif", "-q", Jpeg(in, v), "--report", out};
     }},
    {"CliExifFromPipe", "report.txt", true, true,
     [](const Inputs&, Version, const std::string& out) {
       return std::vector<std::string>{"exif", "-q", "-", "--report", out};
     }},
    {"CliTextToStandardOutput", nullptr, true, false,
     [](const Inputs& in, Version v, const std::string&) {
       return std::vector<std::string>{"text", Text(in, v), "-", "--size", TextSize(v), "--line-height", "16"};
     }},
#endif
};

// The CLI's status when it could not write its output.
constexpr int kCliFailed = 1;

// --- The interruptions --------------------------------------------------------

enum class Way {
  kKill,            // SIGKILL (on Windows, TerminateProcess) at moments spread over the call
  kEndingSignal,    // another signal that ends a run, at a few moments
  kLeftover,        // a hidden name an earlier killed call left, taken back by the next
  kFullFileSystem,  // room for the old file and half the new one
  kSizeLimitBelow,  // RLIMIT_FSIZE one byte below the output's size, SIGXFSZ at its default
  kSizeLimitAt,     // RLIMIT_FSIZE exactly the output's size
  kTwoWriters,      // two children writing NAME at once
};

struct Interruption {
  Way way;
  const char* name;
  int signal = 0;
};

struct Row {
  const Output* output;
  Interruption interruption;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.output->name << " " << row.interruption.name; }

#if defined(_WIN32)
// Under Wine only the kills: the rest is the POSIX system's.
const Interruption kInterruptions[] = {{Way::kKill, "Terminated"}};
#else
const Interruption kInterruptions[] = {
    {Way::kKill, "SIGKILL", SIGKILL},
    {Way::kEndingSignal, "SIGHUP", SIGHUP},
    {Way::kEndingSignal, "SIGINT", SIGINT},
    {Way::kEndingSignal, "SIGQUIT", SIGQUIT},
    {Way::kEndingSignal, "SIGPIPE", SIGPIPE},
    {Way::kEndingSignal, "SIGTERM", SIGTERM},
    {Way::kEndingSignal, "SIGXCPU", SIGXCPU},
    {Way::kEndingSignal, "SIGXFSZ", SIGXFSZ},
    {Way::kEndingSignal, "SIGALRM", SIGALRM},
    {Way::kEndingSignal, "SIGUSR1", SIGUSR1},
    {Way::kEndingSignal, "SIGUSR2", SIGUSR2},
    {Way::kEndingSignal, "SIGVTALRM", SIGVTALRM},
    {Way::kEndingSignal, "SIGPROF", SIGPROF},
    {Way::kLeftover, "HiddenNameLeftByAnEarlierCall"},
    {Way::kFullFileSystem, "FullFileSystem"},
    {Way::kSizeLimitBelow, "FileSizeLimitBelowTheOutput"},
    {Way::kSizeLimitAt, "FileSizeLimitAtTheOutput"},
    {Way::kTwoWriters, "TwoWritersAtOnce"},
};
#endif

bool Applies(const Output& output, Way way) {
  switch (way) {
    case Way::kKill:
      return true;
    case Way::kEndingSignal:  // a host of an export ends as the system ends it
      return output.cli;
    case Way::kSizeLimitBelow:
    case Way::kSizeLimitAt:
      // The CLI's copy of its standard input is a file as well, larger than
      // the report: the limit would stop that copy, not the output.
      return output.fileName != nullptr && !output.readsStandardInput;
    case Way::kLeftover:
    case Way::kFullFileSystem:
    case Way::kTwoWriters:
      return output.fileName != nullptr;
  }
  return false;
}

std::vector<Row> AllRows() {
  std::vector<Row> rows;
  for (const Output& output : kOutputs) {
    for (const Interruption& interruption : kInterruptions) {
      if (Applies(output, interruption.way)) rows.push_back({&output, interruption});
    }
  }
  return rows;
}

// --- Children -----------------------------------------------------------------

// The words of the emulator that runs a cross-built program, if any.
std::vector<std::string> EmulatorWords() {
  std::istringstream words(HALVORN_EMULATOR);
  return {std::istream_iterator<std::string>(words), {}};
}

fs::path NativeProgram(const char* path) {
  fs::path program(path);
  program.make_preferred();
  return program;
}

// What happened in one run of a child: how it ended, and when it ran. A
// host's call runs between its two announcements; the CLI's over all its run.
struct ChildRun {
  Ending ending;
  Clock::time_point callStart, callEnd;
  std::string problem;  // set when it could not run or did not announce
};

// --- The table ----------------------------------------------------------------

// The old and new content of a row's output, and how long a call runs
// uninterrupted.
struct Reference {
  std::string oldBytes, newBytes;
  Clock::duration call{};    // the window in which interruptions are spread
  Clock::duration whole{};   // a child's run, start to end
};

// What NAME holds after one trial.
std::string ContentAt(const fs::path& file, const Reference& reference) {
  if (!fs::exists(fs::symlink_status(file))) return "missing";
  const std::string bytes = Read(file);
  if (bytes == reference.oldBytes) return "old";
  if (bytes == reference.newBytes) return "new";
  if (bytes.empty()) return "empty";
  for (const auto& [whole, label] : {std::pair{&reference.newBytes, "new"}, std::pair{&reference.oldBytes, "old"}}) {
    if (bytes.size() < whole->size() && whole->compare(0, bytes.size(), bytes) == 0) {
      return std::string("partial ") + label;
    }
  }
  return "other bytes";
}

// The tally of a row's trials: what NAME held, and every trial that went
// wrong.
struct Tally {
  std::map<std::string, int> contents;
  int trials = 0;
  int leftBehind = 0;
  std::vector<std::string> faults;

  std::string Summary(const std::string& what) const {
    std::string summary = std::to_string(trials) + " " + what;
    const char* separator = ": ";
    for (const auto& [content, count] : contents) {
      summary += separator + std::to_string(count) + " " + content;
      separator = ", ";
    }
    if (leftBehind > 0) summary += "; something left behind after " + std::to_string(leftBehind);
    return summary;
  }
};

class OutputReplacement : public testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    for (const fs::path& folder : {outFolder_, temporaryFolder_, referenceFolder_}) fs::create_directories(folder);
  }

  const Output& output() const { return *GetParam().output; }
  fs::path Name() const { return outFolder_ / output().fileName; }

  ChildPlan Plan(Version version, const fs::path& folder) const {
    ChildPlan plan;
    plan.arguments = EmulatorWords();
    plan.arguments.push_back(NativeProgram(output().cli ? HALVORN_CLI_PROGRAM : HALVORN_OUTPUT_HOST).string());
    const std::string out = output().fileName != nullptr ? (folder / output().fileName).string() : "-";
    for (std::string& argument : output().arguments(inputs_, version, out)) plan.arguments.push_back(std::move(argument));
    plan.temporaryFolder = temporaryFolder_.string();
    if (output().readsStandardInput) plan.input = version == Version::kNew ? &inputs_.stream : &inputs_.oldStream;
    plan.announces = !output().cli;
    return plan;
  }

  // Starts a child, interrupts it `after` into its call when asked, and waits.
  ChildRun RunChild(const ChildPlan& plan, std::optional<Clock::duration> after = {}, int signal = 0) const {
    ChildRun run;
    const Clock::time_point start = Clock::now();
    const std::unique_ptr<ChildProcess> child = ChildProcess::Start(plan, run.problem);
    if (child == nullptr) return run;
    run.callStart = plan.announces ? child->NextAnnouncement().value_or(Clock::time_point{}) : start;
    if (run.callStart == Clock::time_point{}) run.problem = "the host never started its call";
    if (after && run.problem.empty()) {
      std::this_thread::sleep_until(run.callStart + *after);
      child->Interrupt(signal);
    } else if (plan.announces) {
      run.callEnd = child->NextAnnouncement().value_or(Clock::time_point{});
    }
    run.ending = child->Wait();
    if (!plan.announces) run.callEnd = Clock::now();
    return run;
  }

  // The reference contents from uninterrupted runs: the new one is made
  // twice, the second time over the first, and that run is timed.
  Reference MakeReference() {
    Reference reference;
    for (const Version version : {Version::kOld, Version::kNew, Version::kNew}) {
      const fs::path folder = referenceFolder_ / (version == Version::kNew ? "new" : "old");
      fs::create_directories(folder);
      const Clock::time_point start = Clock::now();
      const ChildRun run = RunChild(Plan(version, folder));
      EXPECT_EQ(run.problem, "");
      EXPECT_TRUE(run.ending.exited && run.ending.code == 0) << Describe(run.ending);
      reference.call = run.callEnd - run.callStart;
      reference.whole = Clock::now() - start;
      if (output().fileName == nullptr) continue;
      (version == Version::kNew ? reference.newBytes : reference.oldBytes) = Read(folder / output().fileName);
    }
    if (output().fileName != nullptr) {
      EXPECT_FALSE(reference.newBytes.empty() || reference.oldBytes.empty() ||
                   reference.newBytes == reference.oldBytes)
          << "the two versions are not distinct outputs";
    }
    Empty(temporaryFolder_);
    return reference;
  }

  // The output folder holding the old file, alone, and TMPDIR empty.
  void PlaceOldFile(const Reference& reference) {
    Empty(outFolder_);
    Empty(temporaryFolder_);
    if (output().fileName != nullptr) {
      ASSERT_TRUE(Write(Name(), reference.oldBytes));
    }
  }

  // What a trial left beyond NAME: in its folder, and in TMPDIR.
  std::vector<std::string> LeftBehind(bool hiddenNameAllowed) const {
    std::vector<std::string> left;
    std::vector<std::string> hidden;
    for (const std::string& name : Entries(outFolder_)) {
      if (output().fileName != nullptr && name == output().fileName) continue;
      (hiddenNameAllowed && IsReplacementName(name) ? hidden : left).push_back(name);
    }
    if (hidden.size() > 1) left.insert(left.end(), hidden.begin(), hidden.end());
    for (const std::string& name : Entries(temporaryFolder_)) {
      if (!IsSanitizerRuntimeFile(name)) left.push_back("TMPDIR/" + name);
    }
    return left;
  }

  // The one hidden name beside NAME through which a new file replaces it. On
  // POSIX systems it is ".NAME.new", linked in and renamed over NAME; the
  // Windows writer keeps a temporary with a delete disposition and renames it
  // by its handle, so there a kill may leave one hidden ".NAME." something.
  bool IsReplacementName(const std::string& name) const {
    const std::string prefix = std::string(".") + output().fileName + ".";
#if defined(_WIN32)
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
#else
    return name == prefix + "new";
#endif
  }

  // Checks what one trial left, into `tally`; `allowed` holds the contents
  // NAME may have.
  void Check(const std::string& trial, const Reference& reference, const std::vector<std::string>& allowed,
             const std::string& endingProblem, Tally& tally, bool hiddenNameAllowed = true) const {
    ++tally.trials;
    std::string fault = endingProblem;
    if (output().fileName != nullptr) {
      const std::string content = ContentAt(Name(), reference);
      ++tally.contents[content];
      if (std::find(allowed.begin(), allowed.end(), content) == allowed.end()) fault += " NAME holds: " + content + ";";
    }
    const std::vector<std::string> left = LeftBehind(hiddenNameAllowed);
    if (!left.empty()) {
      ++tally.leftBehind;
      fault += " left behind:";
      for (const std::string& name : left) fault += " " + name;
    }
    if (!fault.empty()) tally.faults.push_back(trial + ":" + fault);
  }

  void Report(const Tally& tally, const std::string& what) const {
    const std::string summary = tally.Summary(what);
    std::printf("%s %s: %s\n", output().name, GetParam().interruption.name, summary.c_str());
    std::string faults;
    for (size_t i = 0; i < tally.faults.size() && i < 12; ++i) faults += "\n  " + tally.faults[i];
    EXPECT_TRUE(tally.faults.empty()) << summary << faults;
  }

  void Interrupted(const Interruption& interruption);
  void LeftoverTakenBack();
  void FullFileSystem();
  void SizeLimit(bool below);
  void TwoWriters();

  const halvorn::testing_support::ScratchFolder scratch_{"halvorn-replace"};
  const fs::path inFolder_ = scratch_.path() / "in";
  const fs::path outFolder_ = scratch_.path() / "out";
  const fs::path temporaryFolder_ = scratch_.path() / "tmp";
  const fs::path referenceFolder_ = scratch_.path() / "reference";
  const Inputs inputs_{inFolder_};
};

// How a child may end: interrupted by `signal` (any interruption on
// Windows), or by finishing with `status`.
std::string EndingProblem(const Ending& ending, std::optional<int> signal, int status) {
  const bool interrupted = !ending.exited && !ending.hung;
#if defined(_WIN32)
  const bool bySignal = interrupted && signal.has_value();
#else
  const bool bySignal = interrupted && signal.has_value() && ending.code == *signal;
#endif
  if (bySignal || (ending.exited && ending.code == status)) return "";
  return " the child " + Describe(ending) + ";";
}

// Trials spread a budget of time over a row, within these counts: the
// slower a call (under a sanitizer, an emulator or Wine), the fewer. Under
// Wine a child's start takes most of a trial, and a kill lands late, so the
// kills get more time there.
#if defined(_WIN32)
constexpr auto kKillBudget = std::chrono::seconds(8);
#else
constexpr auto kKillBudget = std::chrono::seconds(2);
#endif
constexpr int kMinKills = 6;
constexpr int kMaxKills = 200;
constexpr int kSignalKills = 3;

int TrialCount(Clock::duration budget, Clock::duration each, int least, int most) {
  const auto count = budget / std::max(each, Clock::duration(std::chrono::milliseconds(1)));
  return static_cast<int>(std::clamp<decltype(count)>(count, least, most));
}

// Interruptions at moments spread evenly over the measured call: the k-th
// of n at (k + 1/2) / n of it.
void OutputReplacement::Interrupted(const Interruption& interruption) {
  const Reference reference = MakeReference();
  if (HasFailure()) return;
  const int trials = interruption.way == Way::kKill
                         ? TrialCount(kKillBudget, reference.whole, kMinKills, kMaxKills)
                         : kSignalKills;
  Tally tally;
  for (int k = 0; k < trials; ++k) {
    PlaceOldFile(reference);
    const Clock::duration moment = reference.call * (2 * k + 1) / (2 * trials);
    const ChildRun run = RunChild(Plan(Version::kNew, outFolder_), moment, interruption.signal);
    const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(moment).count();
    Check("at " + std::to_string(microseconds) + " us", reference, {"old", "new"},
          run.problem + EndingProblem(run.ending, interruption.signal, 0), tally);
  }
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(reference.call).count();
  Report(tally, std::string(interruption.way == Way::kKill ? "kills" : "signals") + " over a call of " +
                    std::to_string(milliseconds) + " ms");
}

#if !defined(_WIN32)
// A leftover hidden name holds a whole earlier file; the next call for the
// output takes the name back, and only NAME is left.
void OutputReplacement::LeftoverTakenBack() {
  const Reference reference = MakeReference();
  if (HasFailure()) return;
  PlaceOldFile(reference);
  // Written a minute ago: a writer holds the hidden name only for an instant
  // after its last write, so the file is taken for one a kill left.
  const fs::path leftover = outFolder_ / (std::string(".") + output().fileName + ".new");
  ASSERT_TRUE(Write(leftover, reference.oldBytes));
  fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::minutes(1));
  const ChildRun run = RunChild(Plan(Version::kNew, outFolder_));
  Tally tally;
  Check("the next call", reference, {"new"}, run.problem + EndingProblem(run.ending, {}, 0), tally, false);
  Report(tally, "calls after a leftover");
}

// A small tmpfs at `folder`, mounted in a mount namespace of this test's own
// process (which the children share), so that nothing outside sees it.
class SmallFileSystem {
 public:
  // Why it cannot be had here; empty once mounted.
  std::string Mount(const fs::path& folder, uint64_t bytes) {
    if (unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace of its own: ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("halvorn-full", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + std::to_string(bytes)).c_str()) !=
            0) {
      return std::string("no tmpfs can be mounted: ") + std::strerror(errno);
    }
    folder_ = folder;
    return "";
  }
  ~SmallFileSystem() {
    if (!folder_.empty()) umount2(folder_.c_str(), MNT_DETACH);
  }

 private:
  fs::path folder_;
};

uint64_t Pages(uint64_t bytes) {
  const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page;
}

// Room for the old file and half of what the new one needs beyond it, so
// that the new file does not fit even in the old one's room: the writes stop
// part way, and the old file stays. A report takes one page either way, and
// finds none free.
void OutputReplacement::FullFileSystem() {
  const Reference reference = MakeReference();
  if (HasFailure()) return;
  SmallFileSystem small;
  const uint64_t oldPages = Pages(reference.oldBytes.size());
  const uint64_t pages = oldPages + (std::max(Pages(reference.newBytes.size()), oldPages) - oldPages) / 2;
  const std::string unavailable = small.Mount(outFolder_, pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  PlaceOldFile(reference);
  const ChildRun run = RunChild(Plan(Version::kNew, outFolder_));
  Tally tally;
  Check("on a full file system", reference, {"old"},
        run.problem + EndingProblem(run.ending, {}, output().cli ? kCliFailed : 0), tally);
  Report(tally, "calls");
}

// A limit one byte below the output's size leaves the old file, and the
// child ends by itself: the limit is seen before anything is written, so no
// write raises SIGXFSZ. A limit of exactly the size lets the output through.
void OutputReplacement::SizeLimit(bool below) {
  const Reference reference = MakeReference();
  if (HasFailure()) return;
  PlaceOldFile(reference);
  ChildPlan plan = Plan(Version::kNew, outFolder_);
  plan.fileSizeLimit = reference.newBytes.size() - (below ? 1 : 0);
  const ChildRun run = RunChild(plan);
  Tally tally;
  const int status = below && output().cli ? kCliFailed : 0;
  Check("under the limit", reference, {below ? "old" : "new"}, run.problem + EndingProblem(run.ending, {}, status),
        tally);
  Report(tally, "calls");
}

// Rounds of two children started at once, one writing the new output and
// one the old, in turns first: NAME ends up one of the two, whole. While they
// write, a reader opens NAME again and again, and finds one of the two each
// time, as a replaced file is never seen in part. A CLI whose hidden name the
// other writer took over meanwhile may say that it failed; it must still
// leave nothing in part.
constexpr int kMinRounds = 4;
constexpr int kMaxRounds = 16;
constexpr auto kRoundsBudget = std::chrono::seconds(1);

void OutputReplacement::TwoWriters() {
  const Reference reference = MakeReference();
  if (HasFailure()) return;
  const int rounds = TrialCount(kRoundsBudget, reference.whole, kMinRounds, kMaxRounds);
  Tally tally;
  for (int round = 0; round < rounds; ++round) {
    PlaceOldFile(reference);
    std::vector<ChildPlan> plans = {Plan(Version::kNew, outFolder_), Plan(Version::kOld, outFolder_)};
    if (round % 2 == 1) std::swap(plans[0], plans[1]);
    std::atomic<bool> writing{true};
    std::string seen;
    std::thread reader([&] {
      while (writing && seen.empty()) {
        const std::string content = ContentAt(Name(), reference);
        if (content != "old" && content != "new") seen = " a reader saw: " + content + ";";
      }
    });
    std::string problem;
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (const ChildPlan& plan : plans) writers.push_back(ChildProcess::Start(plan, problem));
    for (const std::unique_ptr<ChildProcess>& writer : writers) {
      if (writer == nullptr) continue;
      problem += EndingProblem(writer->Wait(), {}, 0);
    }
    writing = false;
    reader.join();
    Check("round " + std::to_string(round + 1), reference, {"old", "new"}, problem + seen, tally);
  }
  Report(tally, "rounds");
}
#endif

TEST_P(OutputReplacement, LeavesTheOldOrTheNewOutputAndNothingElse) {
  const Interruption& interruption = GetParam().interruption;
  switch (interruption.way) {
    case Way::kKill:
    case Way::kEndingSignal:
      return Interrupted(interruption);
#if !defined(_WIN32)
    case Way::kLeftover:
      return LeftoverTakenBack();
    case Way::kTwoWriters:
      return TwoWriters();
    case Way::kFullFileSystem:
      return FullFileSystem();
    case Way::kSizeLimitBelow:
    case Way::kSizeLimitAt:
      return SizeLimit(interruption.way == Way::kSizeLimitBelow);
#else
    default:
      FAIL() << "no such row on Windows";
#endif
  }
}

std::string TestName(const testing::TestParamInfo<Row>& info) {
  return std::string(info.param.output->name) + "_" + info.param.interruption.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, OutputReplacement, testing::ValuesIn(AllRows()), TestName);

}  // namespace
