// The EXIF report of real camera files, as a host gets it: the library loaded
// by name, its export looked up by name. Every report must have the report's
// shape, agree with what exiftool reads from the same file (the reference
// table beside this file), and equal its golden text byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/unicode.h"
#include "halvorn/exif_info.h"
#include "tests/support/library_files.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpusDir = HALVORN_CORPUS_DIR;
const fs::path kTestDataDir = fs::path(HALVORN_SOURCE_DIR) / "tests/corpus";
const fs::path kReferencePath = kTestDataDir / "exiftool_reference.tsv";
const fs::path kGoldenDir = kTestDataDir / "golden";
// Set to anything to rewrite the golden files from the reports instead of comparing.
constexpr const char* kWriteGoldenVariable = "HALVORN_WRITE_GOLDEN";

// ---------------------------------------------------------------------------
// The library, as a host loads it. It stays loaded for the whole run.

using ExifInfoFunction = decltype(EXIFInfo);

ExifInfoFunction* LoadExifInfo(halvorn::ExportError& error) {
  return halvorn::LoadExport<ExifInfoFunction>(HALVORN_LIBRARY_FILE(HalvornEXIFInfo), "EXIFInfo", error);
}

// The report of one file as UTF-8, copied out before the next call reuses the buffer.
std::string ReportOf(ExifInfoFunction* exifInfo, const fs::path& jpeg) {
  const std::u16string_view report = exifInfo(jpeg.u16string().c_str(), u"");
  std::string utf8(report.size() * halvorn::kMaxUtf8BytesPerUnit, '\0');
  utf8.resize(halvorn::EncodeUtf8(report, utf8));
  return utf8;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// ---------------------------------------------------------------------------
// The report's shape: five labelled text lines, "Data:", then 24 "Key=value"
// lines, each line ended by CR LF.

constexpr std::string_view kTextLabels[] = {"Version", "Camera Make", "CameraModel", "DateTime", "Comments"};

struct DataKey {
  std::string_view key;
  bool isFloat;  // printed as "%f", else as "%d"
};

constexpr DataKey kDataKeys[] = {
    {"Height", false},         {"Width", false},           {"Orientation", false},     {"IsColor", false},
    {"Process", false},        {"FlashUsed", false},       {"FocalLength", true},      {"ExposureTime", true},
    {"ApertureFNumber", true}, {"Distance", true},         {"CCDWidth", true},         {"ExposureBias", true},
    {"Whitebalance", false},   {"MeteringMode", false},    {"ExposureProgram", false}, {"ISOequivalent", false},
    {"CompressionLevel", false}, {"FocalplaneXRes", true}, {"FocalplaneYRes", true},   {"FocalplaneUnits", true},
    {"Xresolution", true},     {"Yresolution", true},      {"ResolutionUnit", true},   {"Brightness", true},
};

constexpr std::string_view kLineEnd = "\r\n";

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "%d": an optional minus and digits; "%f": the same, a point and six digits.
bool IsPrintedNumber(std::string_view value, bool isFloat) {
  if (value.starts_with('-')) value.remove_prefix(1);
  if (!isFloat) return AllDigits(value);
  const size_t point = value.find('.');
  return point != std::string_view::npos && AllDigits(value.substr(0, point)) &&
         value.size() - point - 1 == 6 && AllDigits(value.substr(point + 1));
}

struct ParsedReport {
  std::vector<std::string> problems;  // empty when the report is well formed
  std::map<std::string, std::string, std::less<>> values;  // by text label or data key
};

ParsedReport ParseReport(std::string_view text) {
  ParsedReport parsed;
  auto problem = [&parsed](const std::string& what) { parsed.problems.push_back(what); };
  if (!text.ends_with(kLineEnd)) problem("the report does not end with CR LF");

  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find(kLineEnd, start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + kLineEnd.size();
  }
  const size_t expectedLines = std::size(kTextLabels) + 1 + std::size(kDataKeys);
  if (lines.size() != expectedLines) {
    problem("the report has " + std::to_string(lines.size()) + " lines, not " + std::to_string(expectedLines));
  }
  // A comment may hold a lone LF; nothing else may hold a line break but CR LF.
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool mayHoldLf = i == std::size(kTextLabels) - 1;
    const bool hasLf = lines[i].find('\n') != std::string_view::npos;
    if (lines[i].find('\r') != std::string_view::npos || (hasLf && !mayHoldLf)) {
      problem("line " + std::to_string(i + 1) + " holds a bare CR or LF");
    }
  }

  size_t line = 0;
  for (const std::string_view label : kTextLabels) {
    const std::string prefix = std::string(label) + ": ";
    if (line < lines.size() && lines[line].starts_with(prefix)) {
      parsed.values.emplace(label, lines[line].substr(prefix.size()));
    } else {
      problem("line " + std::to_string(line + 1) + " does not begin with \"" + prefix + "\"");
    }
    ++line;
  }
  if (line >= lines.size() || lines[line] != "Data:") problem("line " + std::to_string(line + 1) + " is not \"Data:\"");
  ++line;
  for (const DataKey& data : kDataKeys) {
    const std::string prefix = std::string(data.key) + "=";
    if (line < lines.size() && lines[line].starts_with(prefix) &&
        IsPrintedNumber(lines[line].substr(prefix.size()), data.isFloat)) {
      parsed.values.emplace(data.key, lines[line].substr(prefix.size()));
    } else {
      problem("line " + std::to_string(line + 1) + " is not \"" + prefix + (data.isFloat ? "%f" : "%d") + "\"");
    }
    ++line;
  }
  return parsed;
}

// ---------------------------------------------------------------------------
// The reference table: one row per corpus file, exiftool's values as numbers,
// "-" for a tag the file does not have.

enum class Kind { kText, kInt, kFloat };

struct ComparedField {
  std::string_view column;     // in the reference table
  std::string_view reportKey;  // in the report
  Kind kind;
};

constexpr ComparedField kComparedFields[] = {
    {"Make", "Camera Make", Kind::kText},
    {"Model", "CameraModel", Kind::kText},
    {"DateTimeOriginal", "DateTime", Kind::kText},
    {"ImageHeight", "Height", Kind::kInt},
    {"ImageWidth", "Width", Kind::kInt},
    {"ExposureTime", "ExposureTime", Kind::kFloat},
    {"FNumber", "ApertureFNumber", Kind::kFloat},
    {"FocalLength", "FocalLength", Kind::kFloat},
    {"ISO", "ISOequivalent", Kind::kInt},
    {"Orientation", "Orientation", Kind::kInt},
    {"MeteringMode", "MeteringMode", Kind::kInt},
    {"LightSource", "Whitebalance", Kind::kInt},
    {"ExposureProgram", "ExposureProgram", Kind::kInt},
};

constexpr std::string_view kFileColumn = "file";
constexpr std::string_view kAbsent = "-";

struct ReferenceRow {
  std::string file;
  std::map<std::string, std::string, std::less<>> cells;  // by column
};

// Names the row's file where a test shows its parameter.
void PrintTo(const ReferenceRow& row, std::ostream* out) { *out << row.file; }

struct ReferenceTable {
  std::vector<std::string> problems;
  std::vector<ReferenceRow> rows;
};

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
  if (line.ends_with('\t')) cells.emplace_back();
  return cells;
}

ReferenceTable ReadReferenceTable() {
  ReferenceTable table;
  std::ifstream in(kReferencePath);
  if (!in) {
    table.problems.push_back("cannot read " + kReferencePath.string());
    return table;
  }
  std::vector<std::string> header;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with('#')) continue;
    std::vector<std::string> cells = SplitTabs(line);
    if (header.empty()) {
      header = cells;
      std::vector<std::string> expected{std::string(kFileColumn)};
      for (const ComparedField& field : kComparedFields) expected.emplace_back(field.column);
      if (header != expected) table.problems.push_back("the header row is not: file and the compared columns in order");
      continue;
    }
    if (cells.size() != header.size()) {
      table.problems.push_back("row \"" + line + "\" has " + std::to_string(cells.size()) + " cells");
      continue;
    }
    ReferenceRow row{cells[0], {}};
    for (size_t i = 1; i < cells.size(); ++i) row.cells.emplace(header[i], cells[i]);
    table.rows.push_back(std::move(row));
  }
  if (table.rows.empty()) table.problems.push_back("the table has no rows");
  return table;
}

const ReferenceTable& Reference() {
  static const ReferenceTable table = ReadReferenceTable();
  return table;
}

// ---------------------------------------------------------------------------
// Where a rule of the library makes the report differ from exiftool on purpose,
// per file and column: what the report holds instead, in the table's notation,
// and why. Everything else must agree. Two more rules would land here if a
// corpus file had such a value: an ISO below 50 is reported times 200, and
// Make, Model and DateTimeOriginal are cut at 31, 39 and 19 bytes.

struct KnownDifference {
  std::string_view file;
  std::string_view column;
  std::string_view reported;
  std::string_view reason;
};

constexpr KnownDifference kKnownDifferences[] = {
    // Texts are copied with every byte up to their NUL; exiftool trims trailing spaces.
    {"Fujifilm_FinePix_E500.jpg", "Model", "FinePix E500   ", "the file's Model ends in 3 spaces"},
    {"Konica_Minolta_DiMAGE_Z3.jpg", "Make", "KONICA MINOLTA ", "the file's Make ends in a space"},
    {"Pentax_K10D.jpg", "Make", "PENTAX Corporation ", "the file's Make ends in a space"},
    {"Pentax_K10D.jpg", "Model", "PENTAX K10D        ", "the file's Model ends in 8 spaces"},
    {"Ricoh_Caplio_RR330.jpg", "Make", "Caplio ", "the file's Make ends in a space"},
    {"Ricoh_Caplio_RR330.jpg", "Model", "RR330      ", "the file's Model ends in 6 spaces"},
    {"WWL_(Polaroid)_ION230.jpg", "Make", "WWL     ", "the file's Make ends in 5 spaces"},
    {"corrupted.jpg", "Make", "OLYMPUS IMAGING CORP.  ", "the file's Make ends in 2 spaces"},
    {"corrupted.jpg", "Model", "u1020,S1020     ", "the file's Model ends in 5 spaces"},
    // The file has no ExposureTime tag; the time comes from ShutterSpeedValue 850/100 as 1 / 2^8.5.
    {"Fujifilm_FinePix6900ZOOM.jpg", "ExposureTime", "0.00276213586", "derived from ShutterSpeedValue"},
    // IFD1, the thumbnail's directory, says Orientation 8 where IFD0 says 1; the later directory wins.
    {"Panasonic_DMC-FZ30.jpg", "Orientation", "8", "IFD1's Orientation replaces IFD0's"},
};

const KnownDifference* FindKnownDifference(std::string_view file, std::string_view column) {
  for (const KnownDifference& difference : kKnownDifferences) {
    if (difference.file == file && difference.column == column) return &difference;
  }
  return nullptr;
}

// The report prints floats rounded to six decimals; a float holds about seven
// significant digits.
constexpr double kAbsoluteTolerance = 1e-6;
constexpr double kRelativeTolerance = 1e-6;

template <typename Number>
bool ParseNumber(std::string_view text, Number& number) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Whether the report's value agrees with a cell of the table; an absent tag
// leaves a text empty and a number 0.
bool Agrees(Kind kind, std::string_view cell, std::string_view reported) {
  const bool absent = cell == kAbsent;
  switch (kind) {
    case Kind::kText:
      return reported == (absent ? std::string_view() : cell);
    case Kind::kInt: {
      long long expected = 0;
      long long actual = 0;
      return (absent || ParseNumber(cell, expected)) && ParseNumber(reported, actual) && actual == expected;
    }
    case Kind::kFloat: {
      double expected = 0.0;
      double actual = 0.0;
      return (absent || ParseNumber(cell, expected)) && ParseNumber(reported, actual) &&
             std::fabs(actual - expected) <= kAbsoluteTolerance + kRelativeTolerance * std::fabs(expected);
    }
  }
  return false;
}

// ---------------------------------------------------------------------------

bool HaveCorpus() { return fs::is_directory(kCorpusDir); }

TEST(CorpusReference, TableIsWellFormedAndCoversEveryCorpusFile) {
  const ReferenceTable& table = Reference();
  for (const std::string& problem : table.problems) ADD_FAILURE() << kReferencePath.string() << ": " << problem;
  if (!HaveCorpus()) GTEST_SKIP() << "no corpus at " << kCorpusDir;

  std::set<std::string> inCorpus;
  for (const fs::directory_entry& entry : fs::directory_iterator(kCorpusDir)) {
    if (entry.path().extension() == ".jpg") inCorpus.insert(entry.path().filename().string());
  }
  std::set<std::string> inTable;
  for (const ReferenceRow& row : table.rows) {
    EXPECT_TRUE(inTable.insert(row.file).second) << row.file << " has two rows";
  }
  EXPECT_EQ(inTable, inCorpus);
}

TEST(CorpusReference, EveryKnownDifferenceNamesATableCell) {
  for (const KnownDifference& difference : kKnownDifferences) {
    const auto row = std::find_if(Reference().rows.begin(), Reference().rows.end(),
                                  [&](const ReferenceRow& r) { return r.file == difference.file; });
    ASSERT_NE(row, Reference().rows.end()) << difference.file << " is not in the table";
    EXPECT_TRUE(row->cells.contains(difference.column)) << difference.column << " is not a column";
  }
}

class CorpusFile : public testing::TestWithParam<ReferenceRow> {
 protected:
  void SetUp() override {
    if (!HaveCorpus()) GTEST_SKIP() << "no corpus at " << kCorpusDir;
    halvorn::ExportError error;
    ExifInfoFunction* exifInfo = LoadExifInfo(error);
    ASSERT_NE(exifInfo, nullptr) << error.reason;
    const fs::path jpeg = kCorpusDir / GetParam().file;
    ASSERT_TRUE(fs::is_regular_file(jpeg)) << jpeg << " is missing from the corpus";
    report_ = ReportOf(exifInfo, jpeg);
  }

  std::string report_;
};

TEST_P(CorpusFile, ReportIsWellFormed) {
  const ParsedReport parsed = ParseReport(report_);
  for (const std::string& problem : parsed.problems) ADD_FAILURE() << problem;
}

TEST_P(CorpusFile, ReportAgreesWithExiftool) {
  const ReferenceRow& row = GetParam();
  const ParsedReport parsed = ParseReport(report_);
  ASSERT_TRUE(parsed.problems.empty()) << "the report is not well formed:\n" << report_;

  for (const ComparedField& field : kComparedFields) {
    const std::string& cell = row.cells.at(std::string(field.column));
    const std::string& reported = parsed.values.find(field.reportKey)->second;
    const KnownDifference* difference = FindKnownDifference(row.file, field.column);
    if (difference == nullptr) {
      EXPECT_TRUE(Agrees(field.kind, cell, reported))
          << field.reportKey << " is \"" << reported << "\", exiftool's " << field.column << " is \"" << cell << "\"";
      continue;
    }
    EXPECT_TRUE(Agrees(field.kind, difference->reported, reported))
        << field.reportKey << " is \"" << reported << "\", not the expected \"" << difference->reported
        << "\" (" << difference->reason << ")";
    EXPECT_FALSE(Agrees(field.kind, cell, reported))
        << field.reportKey << " now agrees with exiftool; the known difference (" << difference->reason
        << ") is stale";
  }
}

TEST_P(CorpusFile, ReportEqualsGoldenText) {
  const fs::path golden = kGoldenDir / fs::path(GetParam().file).replace_extension(".txt");
  if (std::getenv(kWriteGoldenVariable) != nullptr) {
    std::ofstream(golden, std::ios::binary) << report_;
    GTEST_SKIP() << "wrote " << golden;
  }
  ASSERT_TRUE(fs::is_regular_file(golden)) << golden << " is missing";
  EXPECT_EQ(report_, ReadFile(golden));
}

// Test names allow only letters, digits and underscores.
std::string TestName(const testing::TestParamInfo<ReferenceRow>& info) {
  std::string name;
  for (const char c : fs::path(info.param.file).stem().string()) {
    const bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (letterOrDigit || c == '_') {
      name += c;
    } else if (c == '-') {
      name += '_';
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFile, testing::ValuesIn(Reference().rows), TestName);

}  // namespace
