#include "tools/exif_command.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "common/unicode.h"
#include "exifreport/jpeg_markers.h"
#include "halvorn/exif_info.h"
#include "tools/command_line.h"
#include "tools/file_checks.h"
#include "tools/folder_walk.h"
#include "tools/export_calls.h"
#include "tools/messages.h"
#include "tools/path_list.h"
#include "tools/pending_output.h"
#include "tools/progress.h"
#include "tools/report_formats.h"
#include "tools/standard_streams.h"
#include "tools/usage.h"

namespace halvorn::cli {
namespace {

using ExifInfoFunction = decltype(::EXIFInfo);
namespace option = exif_option;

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
  std::optional<std::string> report;
  FieldChoice fields;  // of JSON and CSV
};

// One run over its files: each is read, reported and counted as it comes.
class ExifRun {
 public:
  ExifRun(ExifInfoFunction* exifInfo, const Settings& settings)
      : exifInfo_(exifInfo),
        settings_(settings),
        format_(MakeReportFormat(settings.format, settings.headed, settings.fields)),
        progress_(!settings.quiet) {}

  // A report file that cannot be made fails the run, but not the printed report.
  void OpenReport() {
    if (settings_.report && !report_.emplace(*settings_.report).Create()) {
      report_.reset();
      failed_ = true;
    }
  }

  // Reads the files of the operands, then those of the list, if any.
  void Run(const std::vector<std::string>& operands, std::optional<PathList>& list) {
    const FileVisitor read = [this](const std::string& path, const std::string& openable) {
      return File(path, openable);
    };
    if (!settings_.recursive && !list) {
      // Then the files are known before the first is read, and so is their
      // count. They are read by path once the walks are done, so a path too
      // long to open is told as such.
      std::vector<std::string> files;
      for (const std::string& operand : operands) {
        Expand(operand, [&files](const std::string& path, const std::string&) {
          files.push_back(path);
          return true;
        });
      }
      progress_.SetTotal(files.size());
      for (const std::string& file : files) {
        if (!File(file, file)) return;
      }
      return;
    }
    for (const std::string& operand : operands) {
      if (!Expand(operand, read)) return;
    }
    // A list names files only: "-" in it is the file of that name.
    for (std::string path; list && list->Next(path);) {
      if (!Expand(path == "-" ? "./-" : path, read)) return;
    }
    failed_ |= list && list->Failed();
  }

  // The closing count and the exit status.
  int Finish() {
    if (!settings_.quiet && read_ + notJpeg_ + unreadable_ > 1) {
      Report(Plural(read_, "file", "files") + " read, " + std::to_string(notJpeg_) + " not JPEG, " +
             std::to_string(unreadable_) + " unreadable");
    }
    return failed_ || notJpeg_ > 0 || unreadable_ > 0 ? kFailed : kOk;
  }

 private:
  // Gives `visit` the files `operand` stands for: itself, or a folder's;
  // false once `visit` stopped.
  bool Expand(const std::string& operand, const FileVisitor& visit) {
    if (!IsFolder(operand)) return visit(operand, operand);
    const WalkResult walk = WalkFolder(operand, settings_.recursive, visit);
    unreadable_ += walk.unreadable;
    if (walk.files == 0 && walk.unreadable == 0) {
      Report(Quoted(operand) + " holds no JPEG file");
      failed_ = true;
    }
    return !walk.stopped;
  }

  // Reads one file, opened as `openable`; false once standard output has
  // failed.
  bool File(const std::string& source, const std::string& openable) {
    Read(source, openable);
    progress_.FileDone();
    return !std::ferror(stdout);
  }

  void Read(const std::string& source, const std::string& openable) {
    std::optional<StandardInputCopy> input;
    if (source == "-" && !input.emplace().Create()) return Failed(source, kStandardInputUnread);
    const std::string& path = input ? input->Path() : openable;
    // The export reads only regular files, without waiting on a FIFO or a
    // device; why it read none is told below, from its empty report. The
    // path checked is the one shown, which the reports carry: an openable
    // one that differs only puts an ASCII prefix before its file name, and
    // standard input's copy has a nameable path.
    if (!IsValidUtf8(source)) return Unreadable(source, kNotNameable);
    const std::string text = Utf8(exifInfo_(Utf16(path).c_str(), Utf16(report_ ? report_->Path() : "").c_str()));
    // The empty report is what the export gives for a file it cannot read or
    // that is not a JPEG file, and for a JPEG file without a field it
    // reports: only then are the file's first bytes worth reading.
    bool jpeg = true;
    if (text == EmptyReport()) {
      ReadFailure failure;
      const std::optional<std::string> head = ReadHead(path, kStartOfImage.size(), failure);
      if (!head) return Unreadable(source, failure);
      jpeg = *head == kStartOfImage;
    }
    // Not a JPEG file: the text of its empty report is still printed, and
    // JSON and CSV give it a record that says so.
    if (!jpeg) {
      Report(Quoted(InputName(source)) + " is not a JPEG file");
      ++notJpeg_;
      PrintError(source, "Not a JPEG file");
    } else if (!Print(source, text)) {
      return;
    }
    // The report file holds the report as the export wrote it.
    const auto reportSize = [&text](int) -> std::optional<uint64_t> { return text.size(); };
    if (report_ && !report_->Commit(reportSize, "the report was not written")) failed_ = true;
    if (jpeg) ++read_;
  }

  // A file that could not be read: why is told, and it is counted.
  void Unreadable(const std::string& source, const ReadFailure& failure) {
    ReportCannot("read", InputName(source), failure.told);
    Failed(source, failure.record);
  }

  // A file that could not be read, its reason already told: the text shows
  // the empty report the export gives for it, as for a file that is not a
  // JPEG, and JSON and CSV a record with `error`.
  void Failed(const std::string& source, std::string_view error) {
    ++unreadable_;
    PrintError(source, error);
  }

  const std::string& EmptyReport() {
    if (emptyReport_.empty()) emptyReport_ = Utf8(exifInfo_(u"", u""));
    return emptyReport_;
  }

  // A report written to standard output takes the printed one's place.
  bool Print(const std::string& source, const std::string& text) {
    if (settings_.report == "-") return true;
    const std::optional<std::string> formatted = format_->Format(source, text);
    if (!formatted) {
      ReportCannot("read", InputName(source), "its report does not have the export's shape");
      Failed(source, "Report not in the export's shape");
      return false;
    }
    Output(*formatted);
    return true;
  }

  void PrintError(const std::string& source, std::string_view error) {
    if (settings_.report != "-") Output(format_->FormatError(source, error, EmptyReport()));
  }

  void Output(const std::string& formatted) {
    progress_.BeforeOutput();
    // A short write is told at once, while errno still says why.
    if (!WriteText(stdout, formatted)) FlushStdout();
  }

  ExifInfoFunction* exifInfo_;
  const Settings& settings_;
  std::unique_ptr<ReportFormat> format_;
  Progress progress_;
  std::optional<PendingOutput> report_;
  std::string emptyReport_;  // the export's report of no file
  size_t read_ = 0;
  size_t notJpeg_ = 0;
  size_t unreadable_ = 0;
  bool failed_ = false;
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

// The settings of a line without usage errors; nullopt, with `error`
// saying why, when --fields names a key that no record has.
std::optional<Settings> SettingsOf(const CommandLine& line, std::string& error) {
  Settings settings;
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
  std::optional<PathList> list;
  if (const std::optional<std::string> name = line->Value(option::kFilesFrom)) {
    if (!list.emplace(line->Has(option::kNull) ? '\0' : '\n').Open(*name)) return kFailed;
  }
  auto* exifInfo = LoadExportOrReport<ExifInfoFunction>(kExifInfoLibrary, "EXIFInfo");
  if (exifInfo == nullptr) return kFailed;
  ExifRun run(exifInfo, *settings);
  run.OpenReport();
  run.Run(line->operands, list);
  return run.Finish();
}

}  // namespace halvorn::cli
