#include "tools/exif_command.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "common/unicode.h"
#include "exifreport/jpeg_markers.h"
#include "halvorn/exif_info.h"
#include "tools/command_line.h"
#include "tools/deferred_output.h"
#include "tools/file_checks.h"
#include "tools/folder_walk.h"
#include "tools/export_calls.h"
#include "tools/messages.h"
#include "tools/ordered_pipeline.h"
#include "tools/path_list.h"
#include "tools/pending_output.h"
#include "tools/processors.h"
#include "tools/progress.h"
#include "tools/report_formats.h"
#include "tools/standard_streams.h"
#include "tools/usage.h"

namespace halvorn::cli {
namespace {

using ExifInfoFunction = decltype(::EXIFInfo);
namespace option = exif_option;

// The most files read at once: enough for the largest machines, and a bound
// on the threads a mistyped number can ask for.
constexpr size_t kMaxJobs = 1024;

constexpr size_t kOutputBufferBytes = 64 * 1024;
// Batches of files in flight a worker, once they have grown.
constexpr size_t kBatchesPerWorker = 4;

// The Error of a file whose copy of standard input failed, its reason told.
constexpr std::string_view kStandardInputUnread = "Standard input could not be read";

// A JPEG file starts with the start-of-image marker.
constexpr char kStartOfImageBytes[] = {static_cast<char>(exif::kMarkerPrefix), static_cast<char>(exif::kStartOfImage)};
constexpr std::string_view kStartOfImage(kStartOfImageBytes, std::size(kStartOfImageBytes));

std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

struct Settings {
  FormatKind format = FormatKind::kText;
  bool recursive = false;
  bool quiet = false;
  bool headed = false;  // more than one file may be read
  size_t jobs = 1;      // files read at once
  std::optional<std::string> report;
  FieldChoice fields;  // of JSON and CSV
};

// What the files of a run came to, as the closing count and the exit status
// tell it.
struct Tally {
  size_t read = 0;
  size_t notJpeg = 0;
  size_t unreadable = 0;
  bool failed = false;

  void Add(const Tally& other) {
    read += other.read;
    notJpeg += other.notJpeg;
    unreadable += other.unreadable;
    failed |= other.failed;
  }
};

// One step of a run, in its order: a file to read, or only what was told
// after the last file. Each carries what was told before it, and what its
// reading printed, told and counted.
struct Step {
  bool isFile = false;
  std::string source;    // the file as the reports show it
  std::string openable;  // the path that opens it
  bool first = false;    // its record is the first printed
  bool read = false;     // read already, as it was added
  DeferredOutput output;
  Tally tally;
  std::u16string path16;  // kept from file to file, so that a file needs no memory of its own
};

// Steps taken on by one worker together, so that the threads meet once for
// many files rather than once a file.
struct Batch {
  static constexpr size_t kMostSteps = 16;
  std::array<Step, kMostSteps> steps;  // the first `size`; the others keep their memory for later
  size_t size = 0;
};

// One run over its files: each is read, reported and counted as it comes,
// on as many threads as the settings have jobs, and printed in its order.
class ExifRun {
 public:
  ExifRun(ExifInfoFunction* exifInfo, const Settings& settings)
      : exifInfo_(exifInfo),
        settings_(settings),
        format_(MakeReportFormat(settings.format, settings.headed, settings.fields)),
        progress_(!settings.quiet),
        emptyReport_(exifInfo(u"", u"")) {}

  // A report file that cannot be made fails the run, but not the printed report.
  void OpenReport() {
    if (settings_.report && !report_.emplace(*settings_.report).Create()) {
      report_.reset();
      totals_.failed = true;
    } else if (report_) {
      reportPath16_ = Utf16(report_->Path());
    }
  }

  // Reads the files of the operands, then those of the list, if any.
  void Run(const std::vector<std::string>& operands, std::optional<PathList>& list) {
    // What the walks and the list tell is kept for the step after it.
    const MessageCapture told(&toldBefore_);
    const FileVisitor read = [this](const std::string& path, const std::string& openable) {
      return AddFile(path, openable);
    };
    if (!settings_.recursive && !list) {
      // Then the files are known before the first is read, and so is their
      // count. They are read by path once the walks are done, so a path too
      // long to open is told as such.
      std::string paths;  // each ended by a NUL: no memory for each
      size_t count = 0;
      for (const std::string& operand : operands) {
        Expand(operand, [&paths, &count](const std::string& path, const std::string&) {
          paths += path;
          paths += '\0';
          ++count;
          return true;
        });
      }
      progress_.SetTotal(count);
      Start(std::min(settings_.jobs, std::max<size_t>(count, 1)));
      for (size_t at = 0, end; at < paths.size(); at = end + 1) {
        end = paths.find('\0', at);
        const std::string_view path = std::string_view(paths).substr(at, end - at);
        if (!AddFile(path, path)) return Stop();
      }
      return Stop();
    }
    Start(settings_.jobs);
    for (const std::string& operand : operands) {
      if (!Expand(operand, read)) return Stop();
    }
    // A list names files only: "-" in it is the file of that name.
    for (std::string path; list && list->Next(path);) {
      if (!Expand(path == "-" ? "./-" : path, read)) return Stop();
    }
    told_.failed |= list && list->Failed();
    Stop();
  }

  // Before the list is waited on, what the files named so far gave is
  // written and seen.
  void WriteOutSoFar() {
    AddToldBefore();
    HandOn();
    pipeline_->Drain();
    std::fflush(stdout);
  }

  // The closing count and the exit status.
  int Finish() {
    const Tally& all = totals_;
    if (!settings_.quiet && all.read + all.notJpeg + all.unreadable > 1) {
      Report(Plural(all.read, "file", "files") + " read, " + std::to_string(all.notJpeg) + " not JPEG, " +
             std::to_string(all.unreadable) + " unreadable");
    }
    return all.failed || all.notJpeg > 0 || all.unreadable > 0 ? kFailed : kOk;
  }

 private:
  void Start(size_t jobs) {
    jobs_ = jobs;
    pipeline_.emplace(jobs, work_, deliver_);
  }

  // What was told after the last file is written, then every step waited for.
  void Stop() {
    AddToldBefore();
    HandOn();
    pipeline_.reset();
  }

  // Gives `visit` the files `operand` stands for: itself, or a folder's;
  // false once `visit` stopped. What the walk finds unreadable is counted
  // with the step it is told before.
  bool Expand(const std::string& operand, const FileVisitor& visit) {
    if (!IsFolder(operand)) return visit(operand, operand);
    WalkResult walk;
    size_t counted = 0;
    const auto countUnreadable = [this, &walk, &counted] {
      told_.unreadable += walk.unreadable - counted;
      counted = walk.unreadable;
    };
    WalkFolder(
        operand, settings_.recursive,
        [&visit, &countUnreadable](const std::string& path, const std::string& openable) {
          countUnreadable();
          return visit(path, openable);
        },
        walk);
    countUnreadable();
    if (walk.files == 0 && walk.unreadable == 0) {
      Report(Quoted(operand) + " holds no JPEG file");
      told_.failed = true;
    }
    return !walk.stopped;
  }

  // The next step, holding what was told before it; null once the run
  // stopped.
  Step* NextStep(bool isFile) {
    if (batch_ == nullptr) {
      batch_ = pipeline_->Next();
      if (batch_ == nullptr) return nullptr;
      batch_->size = 0;
    }
    Step* step = &batch_->steps[batch_->size++];
    step->isFile = isFile;
    step->read = false;
    step->output.Clear();
    step->output.TakeFrom(toldBefore_);
    step->tally = std::exchange(told_, Tally());
    return step;
  }

  // Adds the file `source`, opened as `openable`; false once the run
  // stopped.
  bool AddFile(std::string_view source, std::string_view openable) {
    Step* step = NextStep(true);
    if (step == nullptr) return false;
    step->source = source;
    step->openable = openable;
    step->first = files_++ == 0;
    // A path through a folder's descriptor opens the file only while the
    // walk is in that folder: such a file is read at once.
    if (openable != source) {
      Read(*step);
      step->read = true;
    }
    StepAdded();
    return true;
  }

  // One job reads and prints each file as it comes. With more, the first
  // batches are small, so that every worker soon has one; later ones grow
  // to their most, each a few for every worker.
  void StepAdded() {
    if (jobs_ == 1 || batch_->size >= std::min(Batch::kMostSteps, files_ / (kBatchesPerWorker * jobs_))) HandOn();
  }

  void HandOn() {
    if (batch_ != nullptr) pipeline_->Add();
    batch_ = nullptr;
  }

  void AddToldBefore() {
    if (toldBefore_.IsEmpty() && !told_.failed && told_.unreadable == 0) return;
    if (NextStep(false) != nullptr) StepAdded();
  }

  // On a worker: reads a batch's files.
  void Read(Batch& batch) {
    for (size_t i = 0; i < batch.size; ++i) {
      if (batch.steps[i].isFile && !batch.steps[i].read) Read(batch.steps[i]);
    }
  }

  // Reads one file, keeping what it prints and tells.
  void Read(Step& step) {
    const MessageCapture told(&step.output);
    ReadFile(step);
  }

  // In the run's order: what each step of the batch printed and told, and
  // its count; false once standard output has failed.
  bool Deliver(Batch& batch) {
    for (size_t i = 0; i < batch.size; ++i) {
      if (!Deliver(batch.steps[i])) return false;
    }
    return true;
  }

  bool Deliver(Step& step) {
    step.output.Write(progress_);
    totals_.Add(step.tally);
    if (!step.isFile) return true;
    progress_.FileDone();
    return !std::ferror(stdout);
  }

  void ReadFile(Step& step) {
    const std::string& source = step.source;
    std::optional<StandardInputCopy> input;
    if (source == "-" && !input.emplace().Create()) return Failed(step, kStandardInputUnread);
    const std::string& path = input ? input->Path() : step.openable;
    // The export reads only regular files, without waiting on a FIFO or a
    // device; why it read none is told below, from its empty report. The
    // path checked is the one shown, which the reports carry: an openable
    // one that differs only puts an ASCII prefix before its file name, and
    // standard input's copy has a nameable path.
    if (!IsValidUtf8(source)) return Unreadable(step, kNotNameable);
    AssignUtf16(path, step.path16);
    // The export's result stays until this thread's next call.
    const std::u16string_view report = exifInfo_(step.path16.c_str(), reportPath16_.c_str());
    // The empty report is what the export gives for a file it cannot read or
    // that is not a JPEG file, and for a JPEG file without a field it
    // reports: only then are the file's first bytes worth reading.
    bool jpeg = true;
    if (report == emptyReport_) {
      ReadFailure failure;
      const std::optional<std::string> head = ReadHead(path, kStartOfImage.size(), failure);
      if (!head) return Unreadable(step, failure);
      jpeg = *head == kStartOfImage;
    }
    // Not a JPEG file: the text of its empty report is still printed, and
    // JSON and CSV give it a record that says so.
    if (!jpeg) {
      Report(Quoted(InputName(source)) + " is not a JPEG file");
      ++step.tally.notJpeg;
      PrintError(step, "Not a JPEG file");
    } else if (!Print(step, report)) {
      return;
    }
    // The report file holds the report as the export wrote it, in UTF-8.
    const auto reportSize = [report](int) -> std::optional<uint64_t> { return Utf8(report).size(); };
    if (report_ && !report_->Commit(reportSize, "the report was not written")) step.tally.failed = true;
    if (jpeg) ++step.tally.read;
  }

  // A file that could not be read: why is told, and it is counted.
  void Unreadable(Step& step, const ReadFailure& failure) {
    ReportCannot("read", InputName(step.source), failure.told);
    Failed(step, failure.record);
  }

  // A file that could not be read, its reason already told: the text shows
  // the empty report the export gives for it, as for a file that is not a
  // JPEG, and JSON and CSV a record with `error`.
  void Failed(Step& step, std::string_view error) {
    ++step.tally.unreadable;
    PrintError(step, error);
  }

  // A report written to standard output takes the printed one's place.
  bool Print(Step& step, std::u16string_view report) {
    if (settings_.report == "-") return true;
    if (!format_->Format(step.source, report, step.first, step.output.Print())) {
      ReportCannot("read", InputName(step.source), "its report does not have the export's shape");
      Failed(step, "Report not in the export's shape");
      return false;
    }
    return true;
  }

  void PrintError(Step& step, std::string_view error) {
    if (settings_.report != "-") format_->FormatError(step.source, error, emptyReport_, step.first, step.output.Print());
  }

  ExifInfoFunction* exifInfo_;
  const Settings& settings_;
  const std::unique_ptr<const ReportFormat> format_;
  Progress progress_;
  const std::u16string emptyReport_;  // the export's report of no file
  std::optional<PendingOutput> report_;
  std::u16string reportPath16_;
  const OrderedPipeline<Batch>::Work work_ = [this](Batch& batch) { Read(batch); };
  const OrderedPipeline<Batch>::Deliver deliver_ = [this](Batch& batch) { return Deliver(batch); };
  std::optional<OrderedPipeline<Batch>> pipeline_;
  Batch* batch_ = nullptr;  // being filled
  size_t jobs_ = 1;
  DeferredOutput toldBefore_;  // since the last step
  Tally told_;                 // what toldBefore_ counts
  size_t files_ = 0;
  Tally totals_;               // of the steps delivered
};

// The usage errors of an exif command line, or an empty text.
std::string CheckUsage(const CommandLine& line) {
  const std::optional<std::string> list = line.Value(option::kFilesFrom);
  const std::optional<std::string> report = line.Value(option::kReport);
  const auto& operands = line.operands;
  if (operands.empty() && !list) return "exif needs a FILE";
  if (line.Has(option::kJson) && line.Has(option::kCsv)) return "--json and --csv exclude each other";
  if (line.Has(option::kNull) && !list) return "--null needs --files-from";
  if (line.Has(option::kFields) && !line.Has(option::kJson) && !line.Has(option::kCsv)) {
    return "--fields chooses the keys of --json or --csv";
  }
  if (std::count(operands.begin(), operands.end(), "-") + (list == "-" ? 1 : 0) > 1) {
    return "standard input can be read only once";
  }
  if (report) {
    if (operands.size() != 1 || list || IsFolder(operands[0])) return "--report takes one FILE only";
    if (*report == "-" && (line.Has(option::kJson) || line.Has(option::kCsv))) {
      return "--report - prints the report in place of the JSON or CSV";
    }
  }
  return {};
}

// The number --jobs gives, if any; nullopt with `error` saying why when it
// is not a whole number from 1 to kMaxJobs.
std::optional<size_t> JobsOf(const CommandLine& line, std::string& error) {
  const std::optional<std::string> value = line.Value(option::kJobs);
  if (!value) return std::nullopt;
  size_t jobs = 0;
  const auto [end, failure] = std::from_chars(value->data(), value->data() + value->size(), jobs);
  if (failure != std::errc() || end != value->data() + value->size() || jobs < 1 || jobs > kMaxJobs) {
    error = "--jobs takes a whole number from 1 to " + std::to_string(kMaxJobs);
    return std::nullopt;
  }
  return jobs;
}

// The settings of a line without usage errors; nullopt, with `error`
// saying why, when --jobs is no number of jobs or --fields names a key that
// no record has.
std::optional<Settings> SettingsOf(const CommandLine& line, std::string& error) {
  Settings settings;
  const std::optional<size_t> jobs = JobsOf(line, error);
  if (!error.empty()) return std::nullopt;
  const std::optional<std::string> fields = line.Value(option::kFields);
  std::optional<FieldChoice> choice = fields ? ParseFieldChoice(*fields, error) : AllFields();
  if (!choice) return std::nullopt;
  settings.fields = std::move(*choice);
  settings.format = line.Has(option::kJson)  ? FormatKind::kJson
                    : line.Has(option::kCsv) ? FormatKind::kCsv
                                             : FormatKind::kText;
  settings.recursive = line.Has(option::kRecursive);
  settings.quiet = line.Has(option::kQuiet);
  settings.headed = line.operands.size() != 1 || line.Has(option::kFilesFrom) || IsFolder(line.operands[0]);
  settings.report = line.Value(option::kReport);
  // One file is read on the calling thread.
  settings.jobs = !settings.headed ? 1 : jobs ? *jobs : UsableProcessors();
  return settings;
}

}  // namespace

int RunExif(const std::vector<std::string>& args) {
  std::string error;
  const std::optional<CommandLine> line = ParseCommandLine(args, kExifHelp.options, false, error);
  if (!line) return UsageError(error);
  if (line->Has(kHelpOption)) return PrintHelp(&kExifHelp);
  if (error = CheckUsage(*line); !error.empty()) return UsageError(error);
  const std::optional<Settings> settings = SettingsOf(*line, error);
  if (!settings) return UsageError(error);
  // The report would take the photo's place.
  if (settings->report && *settings->report != "-" && line->operands[0] != "-" &&
      SameFile(*settings->report, line->operands[0])) {
    ReportCannot("write", *settings->report, "it is the JPEG file to be read");
    return kFailed;
  }
  auto* exifInfo = LoadExportOrReport<ExifInfoFunction>(kExifInfoLibrary, "EXIFInfo");
  if (exifInfo == nullptr) return kFailed;
  std::optional<ExifRun> run;
  std::optional<PathList> list;
  if (const std::optional<std::string> name = line->Value(option::kFilesFrom)) {
    list.emplace(line->Has(option::kNull) ? '\0' : '\n', [&run] { run->WriteOutSoFar(); });
    if (!list->Open(*name)) return kFailed;
  }
  // A batch's output goes out in large blocks, but a terminal's as it comes.
  if (!IsTerminal(stdout)) std::setvbuf(stdout, nullptr, _IOFBF, kOutputBufferBytes);
  run.emplace(exifInfo, *settings);
  run->OpenReport();
  run->Run(line->operands, list);
  return run->Finish();
}

}  // namespace halvorn::cli
