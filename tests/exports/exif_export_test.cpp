// EXIFInfo as a host sees it: the library loaded by name, the export looked up
// by name, real files on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/address_sanitizer.h"
#include "exifreport/tests/exif_fixture.h"
#include "halvorn/exif_info.h"
#include "tests/replace/child_process.h"
#include "tests/support/library_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/empty_report.h"

namespace {

namespace fs = std::filesystem;

using ExifInfoFunction = decltype(EXIFInfo);

ExifInfoFunction* LoadExifInfo(halvorn::ExportError& error) {
  return halvorn::LoadExport<ExifInfoFunction>(HALVORN_LIBRARY_FILE(HalvornEXIFInfo), "EXIFInfo", error);
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::u16string Utf16(const fs::path& path) { return path.u16string(); }

using halvorn::testing_support::kEmptyReport;

// The report file holds the report as UTF-8, without a byte-order mark.
const std::string kEmptyReportUtf8(kEmptyReport.begin(), kEmptyReport.end());

// Each test gets a new fixture with its own scratch folder, which some tests expect to hold
// nothing but what they put there.
class ExifExport : public testing::Test {
 protected:
  void SetUp() override {
    halvorn::ExportError error;
    exifInfo_ = LoadExifInfo(error);
    // A fatal failure here keeps the test body from running, so the tests call exifInfo_ without a
    // null check.
    ASSERT_NE(exifInfo_, nullptr) << error.reason;
  }

  // Returns a copy of the text, so that the results of two runs can be compared although the
  // second call overwrites the library's buffer.
  std::u16string Run(const fs::path& jpeg, const fs::path& report = {}) {
    return exifInfo_(Utf16(jpeg).c_str(), Utf16(report).c_str());
  }

  ExifInfoFunction* exifInfo_ = nullptr;
  const halvorn::testing_support::ScratchFolder scratch_{"halvorn-exif"};
  // Refers into scratch_, which must therefore stay declared before it.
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
    // Below 0x80 one UTF-16 unit is one UTF-8 byte of the same value, which makes the plain cast
    // below a correct encoding.
    ASSERT_LT(c, 0x80) << "the sample's report is plain ASCII";
    expected += static_cast<char>(c);
  }
  EXPECT_EQ(ReadFile(dir_ / "report.txt"), expected);
}

TEST_F(ExifExport, ReportFileIsCreatedOrEmptiedEvenWhenTheJpegIsMissing) {
  // Longer than the 527-byte empty report, so old content left behind its end would show.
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
  // Works on a copy, so that a failure cannot damage the sample.
  const fs::path jpeg = dir_ / "photo.jpg";
  fs::copy_file(sample_, jpeg);
  // The link gives the same file a second, different name, which comparing path texts would not
  // detect.
  fs::create_hard_link(jpeg, dir_ / "report.txt");
  const std::u16string report = Run(sample_);
  EXPECT_EQ(Run(jpeg, jpeg), report);
  EXPECT_EQ(Run(jpeg, dir_ / "report.txt"), report);
  // EXPECT_TRUE keeps the binary content of both files out of the failure message.
  EXPECT_TRUE(ReadFile(jpeg) == ReadFile(sample_)) << "the JPEG was changed";
}

TEST_F(ExifExport, SecondCallOverwritesTheSameBuffer) {
  // Calls the export directly because Run returns a copy, and here the address itself is compared.
  const char16_t* first = exifInfo_(Utf16(sample_).c_str(), u"");
  ASSERT_NE(std::u16string(first), kEmptyReport);
  const char16_t* second = exifInfo_(u"", u"");
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::u16string(first), kEmptyReport);
}

TEST_F(ExifExport, NonAsciiPathsWork) {
  const fs::path folder = dir_ / u8"\u00DCberblick \u65E5\u672C";
  fs::create_directories(folder);
  // U+1F4F7 lies beyond 16 bits: it takes the surrogate pair D83D DCF7 in UTF-16 and four bytes in
  // UTF-8.
  fs::copy_file(sample_, folder / u8"K\u00E4mera \U0001F4F7.jpg");
  const fs::path reportPath = folder / u8"Ber\u00EFcht.txt";
  const std::u16string report = Run(folder / u8"K\u00E4mera \U0001F4F7.jpg", reportPath);
  EXPECT_EQ(report, Run(sample_));
  EXPECT_TRUE(fs::exists(reportPath));
}

// A JPEG whose report tells it apart: its comment.
void WriteJpegWithComment(const fs::path& path, const std::string& comment) {
  halvorn::exif::fixture::JpegBuilder jpeg;
  const std::vector<uint8_t>& bytes = jpeg.StartOfImage().Comment(comment).StartOfScan().Bytes();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Threads that call at once each get their own file's report, whole, in a
// buffer of their own that stays the same from call to call. Once a thread
// has ended its last result stays intact, until a thread that calls later
// takes its buffer.
TEST_F(ExifExport, EachThreadHasItsOwnResultWhichOutlivesTheThread) {
  constexpr size_t kThreads = 8;
  constexpr int kCallsPerThread = 50;
  std::vector<std::u16string> jpegs;
  std::vector<std::u16string> expected;
  for (size_t t = 0; t < kThreads; ++t) {
    const fs::path jpeg = dir_ / ("thread" + std::to_string(t) + ".jpg");
    WriteJpegWithComment(jpeg, "made for thread " + std::to_string(t));
    jpegs.push_back(Utf16(jpeg));
    expected.push_back(Run(jpeg));
  }
  const char16_t* const mainResult = exifInfo_(u"", u"");

  std::vector<const char16_t*> results(kThreads);
  std::vector<std::string> problems(kThreads);
  std::atomic<size_t> done{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int call = 0; call < kCallsPerThread; ++call) {
        const char16_t* const result = exifInfo_(jpegs[t].c_str(), u"");
        if (call == 0) results[t] = result;
        if (result != results[t]) problems[t] = "a call returned another buffer than the thread's first";
        if (expected[t] != result) problems[t] = "a call returned another report than its file's";
      }
      // Every thread holds its buffer until all have called.
      ++done;
      while (done < kThreads) std::this_thread::yield();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(problems[t], "") << "thread " << t;
    EXPECT_EQ(std::u16string(results[t]), expected[t]) << "thread " << t << "'s result after it ended";
  }
  std::vector<const char16_t*> buffers = results;
  buffers.push_back(mainResult);
  std::sort(buffers.begin(), buffers.end());
  EXPECT_EQ(std::adjacent_find(buffers.begin(), buffers.end()), buffers.end()) << "two threads shared a buffer";

  const char16_t* taken = nullptr;
  std::thread([&] { taken = exifInfo_(u"", u""); }).join();
  EXPECT_NE(std::find(results.begin(), results.end(), taken), results.end()) << "no ended thread's buffer was taken";
  EXPECT_EQ(std::u16string(taken), kEmptyReport);
  for (size_t t = 0; t < kThreads; ++t) {
    if (results[t] != taken) {
      EXPECT_EQ(std::u16string(results[t]), expected[t]) << "thread " << t;
    }
  }
  EXPECT_EQ(std::u16string(mainResult), kEmptyReport);
}

// How a host's process ends after its threads called: once they have ended,
// after it unloaded the library, or while they still call. Under
// AddressSanitizer the last is left out: the leak check at the process's end
// faults in the sanitizer's own runtime when threads still run and a loaded
// library has thread-local storage, any library's.
#if defined(HALVORN_ADDRESS_SANITIZER)
constexpr const char* kEndings[] = {"exit", "unload"};
#else
constexpr const char* kEndings[] = {"exit", "unload", "running"};
#endif

// Processes whose threads call EXIFInfo, run again and again: each ends by
// itself, at once, with every result right, however it ends.
TEST(ExifExportProcess, EndsCleanlyAfterThreadsCalled) {
  constexpr int kRunsPerMode = 25;
  const fs::path samples = fs::path(HALVORN_SOURCE_DIR) / "samples/exif";
  std::istringstream emulator(HALVORN_EMULATOR);
  std::vector<std::string> command{std::istream_iterator<std::string>(emulator), {}};
  command.push_back(fs::path(HALVORN_EXIF_THREAD_HOST).make_preferred().string());
  for (const char* mode : kEndings) {
    halvorn::testing_support::ChildPlan plan;
    plan.arguments = command;
    plan.arguments.push_back(mode);
    for (const char* jpeg : {"Canon_40D.jpg", "Fujifilm_FinePix_E500.jpg", "Kodak_CX7530.jpg", "Canon_40D.jpg"}) {
      plan.arguments.push_back((samples / jpeg).make_preferred().string());
    }
    for (int run = 0; run < kRunsPerMode; ++run) {
      std::string problem;
      const std::unique_ptr<halvorn::testing_support::ChildProcess> child =
          halvorn::testing_support::ChildProcess::Start(plan, problem);
      ASSERT_NE(child, nullptr) << problem;
      const halvorn::testing_support::Ending ending = child->Wait();
      ASSERT_TRUE(ending.exited && ending.code == 0)
          << mode << ", run " << run << ": " << halvorn::testing_support::Describe(ending);
    }
  }
}

}  // namespace
