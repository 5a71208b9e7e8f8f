// A Windows host in MSVC's form: compiled by clang-cl, linked by lld-link
// against the MSVC import libraries, calling each export through its
// wchar_t overload with L"..." paths. No C runtime for MSVC can be had on
// this machine, so the host needs none: it starts at HostMain and calls only
// KERNEL32 and SHELL32, which it declares itself.
// usage: host_msvc SAMPLES OUT — prints what the other hosts print.
#include <halvorn/bmp_image.h>
#include <halvorn/exif_info.h>
#include <halvorn/text_bmp.h>

extern "C" {
__declspec(dllimport) wchar_t* __stdcall GetCommandLineW();
__declspec(dllimport) wchar_t** __stdcall CommandLineToArgvW(const wchar_t* commandLine, int* count);
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* bytes, unsigned long size,
                                              unsigned long* written, void* overlapped);
[[noreturn]] __declspec(dllimport) void __stdcall ExitProcess(unsigned int status);
}

namespace {

// A path built in a fixed buffer: the host has no allocator.
class Path {
 public:
  Path(const wchar_t* folder, const wchar_t* name) {
    Append(folder);
    Append(L"/");
    Append(name);
  }
  const wchar_t* get() const { return text_; }

 private:
  void Append(const wchar_t* part) {
    for (; *part != L'\0' && size_ + 1 < kCapacity; ++part) text_[size_++] = *part;
    text_[size_] = L'\0';
  }
  static constexpr int kCapacity = 300;
  wchar_t text_[kCapacity];
  int size_ = 0;
};

void Print(const char* text, unsigned long size) {
  unsigned long written;
  WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), text, size, &written, nullptr);
}

void PrintLine(const char* label, int value) {
  char line[32];
  unsigned long size = 0;
  for (; label[size] != '\0'; ++size) line[size] = label[size];
  line[size++] = ' ';
  char digits[12];
  int count = 0;
  do digits[count++] = static_cast<char>('0' + value % 10);
  while ((value /= 10) != 0);
  while (count > 0) line[size++] = digits[--count];
  line[size++] = '\n';
  Print(line, size);
}

int Run() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 3) return 2;
  const wchar_t* samples = arguments[1];
  const wchar_t* out = arguments[2];

  const char16_t* report = halvorn::EXIFInfo(Path(samples, L"exif/Canon_40D.jpg").get(), L"");
  char line[64];
  unsigned long size = 0;
  for (; report[size] != u'\r' && report[size] != u'\0' && size + 1 < sizeof line; ++size)
    line[size] = static_cast<char>(report[size]);
  line[size++] = '\n';
  Print(line, size);

  PrintLine("Text2BMP", halvorn::Text2BMP(Path(out, L"msvc-text.bmp").get(),
                                          Path(samples, L"text/notes.txt").get(), 120, 320, 16));
  PrintLine("BMPImage", halvorn::BMPImage(Path(samples, L"bmp/base.bmp").get(), Path(samples, L"bmp/overlay.bmp").get(),
                                          10, 20, 1, Path(out, L"msvc-composed.bmp").get()));
  return 0;
}

}  // namespace

extern "C" [[noreturn]] void HostMain() { ExitProcess(static_cast<unsigned int>(Run())); }
