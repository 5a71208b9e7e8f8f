// EXIFInfo as a host sees it: the library loaded by name, the export looked up
// by name, real files on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "halvorn/exif_info.h"
#include "tests/support/library_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/empty_report.h"

namespace {

namespace fs = std::filesystem;

using ExifInfoFunction = decltype(EXIFInfo);

ExifInfoFunction* LoadExifInfo(halvorn::ExportError& error) {
  return halvorn::LoadExport<ExifInfoFunction>(HALVORN_LIBRARY_FILE(HalvornEXIFInfo), "EXIFInfo", error);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::u16string Utf16(const fs::path& path) { return path.u16string(); }

using halvorn::testing_support::kEmptyReport;

// The report file holds the report as UTF-8, without a byte-order mark.
const std::string kEmptyReportUtf8(kEmptyReport.begin(), kEmptyReport.end());

class ExifExport : public testing::Test {
 protected:
  void SetUp() override {
    halvorn::ExportError error;
    exifInfo_ = LoadExifInfo(error);
    ASSERT_NE(exifInfo_, nullptr) << error.reason;
  }

  std::u16string Run(const fs::path& jpeg, const fs::path& report = {}) {
    return exifInfo_(Utf16(jpeg).c_str(), Utf16(report).c_str());
  }

  ExifInfoFunction* exifInfo_ = nullptr;
  const halvorn::testing_support::ScratchFolder scratch_{"halvorn-exif"};
  const fs::path& dir_ = scratch_.path();
  const fs::path sample_ = fs::path(HALVORN_SOURCE_DIR) / "samples/exif/Canon_40D.jpg";
};

TEST_F(ExifExport, UnreadableOrNonJpegInputGivesTheEmptyReport) {
  std::ofstream(dir_ / "text.jpg") << "not a picture";
  EXPECT_EQ(kEmptyReport.size(), 527u);
  EXPECT_EQ(Run(dir_ / "text.jpg"), kEmptyReport);
  EXPECT_EQ(Run(dir_ / "missing.jpg"), kEmptyReport);
  EXPECT_EQ(Run(dir_), kEmptyReport) << "a folder";
  EXPECT_EQ(Run(""), kEmptyReport);
  EXPECT_EQ(std::u16string(exifInfo_(nullptr, nullptr)), kEmptyReport);
  EXPECT_EQ(std::u16string(exifInfo_(u"\xD800.jpg", nullptr)), kEmptyReport);
}

TEST_F(ExifExport, ReportFileHoldsTheReturnedTextAsUtf8) {
  const std::u16string report = Run(sample_, dir_ / "report.txt");
  EXPECT_NE(report, kEmptyReport);
  std::string expected(report.size() * 3, '\0');
  expected.resize(0);
  for (char16_t c : report) {
    ASSERT_LT(c, 0x80) << "the sample's report is plain ASCII";
    expected += static_cast<char>(c);
  }
  EXPECT_EQ(ReadFile(dir_ / "report.txt"), expected);
}

TEST_F(ExifExport, ReportFileIsCreatedOrEmptiedEvenWhenTheJpegIsMissing) {
  std::ofstream(dir_ / "report.txt") << std::string(5000, 'x');
  Run(dir_ / "missing.jpg", dir_ / "report.txt");
  EXPECT_EQ(ReadFile(dir_ / "report.txt"), kEmptyReportUtf8);
}

TEST_F(ExifExport, EmptyReportPathWritesNoFile) {
  Run(sample_);
  exifInfo_(Utf16(sample_).c_str(), nullptr);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(ExifExport, ReportFileThatCannotBeOpenedIsSkipped) {
  const std::u16string withoutFile = Run(sample_);
  EXPECT_EQ(Run(sample_, dir_ / "no-such-folder" / "report.txt"), withoutFile);
  EXPECT_TRUE(fs::is_empty(dir_));
}

// By its own name or through a hard link: the JPEG is never the report file.
TEST_F(ExifExport, AReportPathNamingTheJpegItselfIsSkipped) {
  const fs::path jpeg = dir_ / "photo.jpg";
  fs::copy_file(sample_, jpeg);
  fs::create_hard_link(jpeg, dir_ / "report.txt");
  const std::u16string report = Run(sample_);
  EXPECT_EQ(Run(jpeg, jpeg), report);
  EXPECT_EQ(Run(jpeg, dir_ / "report.txt"), report);
  EXPECT_TRUE(ReadFile(jpeg) == ReadFile(sample_)) << "the JPEG was changed";
}

TEST_F(ExifExport, SecondCallOverwritesTheSameBuffer) {
  const char16_t* first = exifInfo_(Utf16(sample_).c_str(), u"");
  ASSERT_NE(std::u16string(first), kEmptyReport);
  const char16_t* second = exifInfo_(u"", u"");
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::u16string(first), kEmptyReport);
}

TEST_F(ExifExport, NonAsciiPathsWork) {
  const fs::path folder = dir_ / u8"\u00DCberblick \u65E5\u672C";
  fs::create_directories(folder);
  fs::copy_file(sample_, folder / u8"K\u00E4mera \U0001F4F7.jpg");
  const fs::path reportPath = folder / u8"Ber\u00EFcht.txt";
  const std::u16string report = Run(folder / u8"K\u00E4mera \U0001F4F7.jpg", reportPath);
  EXPECT_EQ(report, Run(sample_));
  EXPECT_TRUE(fs::exists(reportPath));
}

}  // namespace
