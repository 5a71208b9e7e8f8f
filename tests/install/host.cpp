// A C++ host built against the installed libraries: one call of each export.
// usage: host_cpp SAMPLES OUT — prints the report's first line and the two
// results.
#include <halvorn/bmp_image.h>
#include <halvorn/exif_info.h>
#include <halvorn/text_bmp.h>

#include <iostream>
#include <string>
#include <string_view>

namespace {

std::u16string Path(std::string_view folder, std::string_view name) {
  const std::string joined = std::string(folder) + "/" + std::string(name);
  return {joined.begin(), joined.end()};  // the test's paths are ASCII
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string_view samples = argv[1], out = argv[2];
  const std::u16string_view report = EXIFInfo(Path(samples, "exif/Canon_40D.jpg").c_str(), u"");
  for (const char16_t unit : report.substr(0, report.find(u'\r'))) std::cout << static_cast<char>(unit);
  std::cout << "\nText2BMP "
            << Text2BMP(Path(out, "cpp-text.bmp").c_str(), Path(samples, "text/notes.txt").c_str(), 120, 320, 16)
            << "\nBMPImage "
            << BMPImage(Path(samples, "bmp/base.bmp").c_str(), Path(samples, "bmp/overlay.bmp").c_str(), 10, 20, 1,
                        Path(out, "cpp-composed.bmp").c_str())
            << "\n";
}
