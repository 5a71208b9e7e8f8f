// The three exports, loaded by name as a host loads them, given Windows names
// that lead elsewhere than to a file: a named pipe whose server waits for a
// client, and the devices NUL, COM1 and their kin in several spellings. Each
// such name is refused before anything is opened: the pipe's server sees no
// connection, the call gives what a file that cannot be opened gives, and
// nothing lands in the current folder under a device's name. Paths past the
// system's classic limit work as inputs and outputs. A call that blocks on
// what it opened fails by the test's timeout.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "halvorn/bmp_image.h"
#include "halvorn/exif_info.h"
#include "halvorn/text_bmp.h"
#include "tests/support/empty_report.h"
#include "tests/support/library_files.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using halvorn::testing_support::kEmptyReport;

// Absolute before any test changes the current folder.
const fs::path kSamples = fs::absolute(fs::path(HALVORN_SOURCE_DIR) / "samples");
const std::u16string kJpeg = (kSamples / "exif/Canon_40D.jpg").u16string();
const std::u16string kBase = (kSamples / "bmp/base.bmp").u16string();
const std::u16string kOverlay = (kSamples / "bmp/overlay.bmp").u16string();
const std::u16string kNotes = (kSamples / "text/notes.txt").u16string();

std::string Shown(std::u16string_view name) {
  std::string shown;
  for (char16_t unit : name) shown += unit < 0x80 ? static_cast<char>(unit) : '#';
  return shown;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

template <typename Function>
Function* Load(const char* library, const char* name) {
  halvorn::ExportError error;
  Function* function = halvorn::LoadExport<Function>(library, name, error);
  EXPECT_NE(function, nullptr) << error.reason;
  return function;
}

std::u16string U16(const std::wstring& name) { return {name.begin(), name.end()}; }

// A named pipe of a name of its own, its server waiting for a client.
class PipeServer {
 public:
  PipeServer() {
    static int count = 0;
    name_ = L"halvorn-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count);
    pipe_ = CreateNamedPipeW((L"\\\\.\\pipe\\" + name_).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                             PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
    waiting_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    listening_ = pipe_ != INVALID_HANDLE_VALUE && waiting_.hEvent != nullptr && !ConnectNamedPipe(pipe_, &waiting_) &&
                 GetLastError() == ERROR_IO_PENDING;
  }
  ~PipeServer() {
    if (listening_) {
      CancelIoEx(pipe_, &waiting_);
      DWORD ignored;
      GetOverlappedResult(pipe_, &waiting_, &ignored, TRUE);
    }
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    if (waiting_.hEvent != nullptr) CloseHandle(waiting_.hEvent);
  }
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  bool Listening() const { return listening_; }
  const std::wstring& Name() const { return name_; }
  // Whether a client has connected: the wait for one has ended.
  bool Connected() {
    DWORD ignored;
    return GetOverlappedResult(pipe_, &waiting_, &ignored, FALSE) || GetLastError() != ERROR_IO_INCOMPLETE;
  }

 private:
  std::wstring name_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  OVERLAPPED waiting_{};
  bool listening_ = false;
};

struct Exports {
  decltype(EXIFInfo)* exifInfo = Load<decltype(EXIFInfo)>(HALVORN_LIBRARY_FILE(HalvornEXIFInfo), "EXIFInfo");
  decltype(Text2BMP)* text2Bmp = Load<decltype(Text2BMP)>(HALVORN_LIBRARY_FILE(HalvornTextBMP), "Text2BMP");
  decltype(BMPImage)* bmpImage = Load<decltype(BMPImage)>(HALVORN_LIBRARY_FILE(HalvornIMGIMG), "BMPImage");

  std::u16string Exif(const std::u16string& jpeg, const std::u16string& report) const {
    return exifInfo(jpeg.c_str(), report.c_str());
  }
  // Text2BMP and BMPImage tell nothing: what they did is in the files.
  std::string Text(const std::u16string& bmp, const std::u16string& text) const {
    text2Bmp(bmp.c_str(), text.c_str(), 40, 120, 16);
    return "";
  }
  std::string Compose(const std::u16string& base, const std::u16string& overlay, const std::u16string& bmp) const {
    bmpImage(base.c_str(), overlay.c_str(), 3, 4, 1, bmp.c_str());
    return "";
  }
};

// An export's path argument that a test fills, and the export called with
// real files in the others; what went wrong, or "".
struct Slot {
  const char* name;
  std::function<std::string(const std::u16string& path)> call;
};

// Every path of every export; an output that is written goes to
// `picture`.
std::vector<Slot> Slots(const Exports& exports, const std::u16string& picture) {
  const std::u16string jpegReport = exports.Exif(kJpeg, u"");
  return {
      {"EXIFInfo's JPEG",
       [=](const std::u16string& path) {
         return exports.Exif(path, u"") == kEmptyReport ? "" : "not the empty report";
       }},
      {"EXIFInfo's report file",
       [=](const std::u16string& path) {
         return exports.Exif(kJpeg, path) == jpegReport ? "" : "not the JPEG's report";
       }},
      {"Text2BMP's text file", [=](const std::u16string& path) { return exports.Text(picture, path); }},
      {"Text2BMP's picture", [=](const std::u16string& path) { return exports.Text(path, kNotes); }},
      {"BMPImage's base", [=](const std::u16string& path) { return exports.Compose(path, kOverlay, picture); }},
      {"BMPImage's overlay", [=](const std::u16string& path) { return exports.Compose(kBase, path, picture); }},
      {"BMPImage's picture", [=](const std::u16string& path) { return exports.Compose(kBase, kOverlay, path); }},
  };
}

class WindowsPaths : public testing::Test {
 protected:
  // The scratch folder becomes the current folder, where a relative device
  // name would land if it were taken for a file.
  void SetUp() override {
    ASSERT_TRUE(exports_.exifInfo && exports_.text2Bmp && exports_.bmpImage);
    ASSERT_TRUE(GetCurrentDirectoryW(MAX_PATH, startFolder_));
    ASSERT_TRUE(SetCurrentDirectoryW(dir_.c_str()));
  }
  void TearDown() override { SetCurrentDirectoryW(startFolder_); }

  // What a slot's call with `path` did wrong: a fault it found, or a file
  // left in the scratch folder, which is emptied again for the next call.
  std::string Outcome(const Slot& slot, const std::u16string& path) {
    const std::string problem = slot.call(path);
    if (!problem.empty()) return problem;
    if (fs::is_empty(dir_)) return "";
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    return "a file was written";
  }

  const Exports exports_;
  const halvorn::testing_support::ScratchFolder scratch_{"halvorn-windows-paths"};
  const fs::path& dir_ = scratch_.path();
  const std::vector<Slot> slots_ = Slots(exports_, (dir_ / "picture.bmp").u16string());
  wchar_t startFolder_[MAX_PATH] = {};
};

// In every spelling that reaches a pipe, through the device namespace, the
// system's own namespace or a share of this machine.
TEST_F(WindowsPaths, APipeServerSeesNoConnection) {
  for (const std::wstring spelling : {L"\\\\.\\pipe\\", L"//./pipe/", L"\\\\.\\PIPE\\", L"\\\\?\\pipe\\",
                                       L"\\??\\pipe\\", L"\\\\?\\GLOBALROOT\\Device\\NamedPipe\\",
                                       L"\\\\localhost\\pipe\\", L"\\\\?\\UNC\\localhost\\pipe\\"}) {
    for (const Slot& slot : slots_) {
      PipeServer server;
      ASSERT_TRUE(server.Listening());
      const std::u16string path = U16(spelling + server.Name());
      EXPECT_EQ(Outcome(slot, path), "") << slot.name << ": " << Shown(path);
      EXPECT_FALSE(server.Connected()) << slot.name << " connected to " << Shown(path);
    }
  }
}

// Reserved device names are devices in any folder and with any extension;
// the system maps most of them itself, the superscript port number not
// everywhere.
TEST_F(WindowsPaths, DevicesCountAsFilesThatCannotBeOpened) {
  for (const std::u16string path : {u"COM1", u"com1", u"NUL", u"nul.txt", u"COM1 ", u"lpt1:", u"AUX.bmp",
                                     u"CONOUT$", u"com\u00B9", u"sub\\prn.bmp", u"\\\\.\\NUL", u"\\\\.\\COM1",
                                     u"\\\\?\\GLOBALROOT\\Device\\Null", u"\\??\\NUL"}) {
    for (const Slot& slot : slots_) {
      EXPECT_EQ(Outcome(slot, path), "") << slot.name << ": " << Shown(path);
    }
  }
}

// Nested folders take the files past 260 units; each export reads and writes
// there what it reads and writes at a short path.
TEST_F(WindowsPaths, PathsPastTheClassicLimitWork) {
  fs::path folder = dir_ / "long";
  while (folder.native().size() < 300) folder /= std::wstring(50, L'f');
  fs::create_directories(folder);
  for (const auto& [sample, copy] : {std::pair{kJpeg, L"photo.jpg"}, std::pair{kNotes, L"notes.txt"},
                                     std::pair{kBase, L"base.bmp"}, std::pair{kOverlay, L"overlay.bmp"}}) {
    fs::copy_file(sample, folder / copy);
  }
  const auto in = [&](const wchar_t* name) { return (folder / name).u16string(); };
  const auto here = [&](const wchar_t* name) { return (dir_ / name).u16string(); };
  ASSERT_GT(in(L"photo.jpg").size(), 300u);

  const std::u16string report = exports_.Exif(in(L"photo.jpg"), in(L"report.txt"));
  EXPECT_NE(report, kEmptyReport);
  EXPECT_EQ(report, exports_.Exif(kJpeg, here(L"report.txt")));
  EXPECT_EQ(Read(folder / L"report.txt"), Read(dir_ / L"report.txt"));

  exports_.Text(in(L"text.bmp"), in(L"notes.txt"));
  exports_.Text(here(L"text.bmp"), kNotes);
  EXPECT_FALSE(Read(dir_ / L"text.bmp").empty());
  EXPECT_TRUE(Read(folder / L"text.bmp") == Read(dir_ / L"text.bmp"));

  exports_.Compose(in(L"base.bmp"), in(L"overlay.bmp"), in(L"composed.bmp"));
  exports_.Compose(kBase, kOverlay, here(L"composed.bmp"));
  EXPECT_FALSE(Read(dir_ / L"composed.bmp").empty());
  EXPECT_TRUE(Read(folder / L"composed.bmp") == Read(dir_ / L"composed.bmp"));
}

}  // namespace
