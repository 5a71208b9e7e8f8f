#include "exifreport/exif_report.h"

#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/ansi_text.h"
#include "exifreport/number_format.h"

namespace halvorn::exif {
namespace {

struct DataLine {
  std::u16string_view key;  // with its "=", and the line end before it but on the first line
  int32_t ExifSummary::*intField;
  float ExifSummary::*floatField;
};

consteval DataLine IntLine(std::u16string_view key, int32_t ExifSummary::*field) { return {key, field, nullptr}; }
consteval DataLine FloatLine(std::u16string_view key, float ExifSummary::*field) { return {key, nullptr, field}; }

// Integers print as "%d", floats widened to double as "%f". Each key carries
// the line end that comes before it, so that one copy writes both.
constexpr DataLine kDataLines[] = {
    IntLine(u"Height=", &ExifSummary::Height),
    IntLine(u"\r\nWidth=", &ExifSummary::Width),
    IntLine(u"\r\nOrientation=", &ExifSummary::Orientation),
    IntLine(u"\r\nIsColor=", &ExifSummary::IsColor),
    IntLine(u"\r\nProcess=", &ExifSummary::Process),
    IntLine(u"\r\nFlashUsed=", &ExifSummary::FlashUsed),
    FloatLine(u"\r\nFocalLength=", &ExifSummary::FocalLength),
    FloatLine(u"\r\nExposureTime=", &ExifSummary::ExposureTime),
    FloatLine(u"\r\nApertureFNumber=", &ExifSummary::ApertureFNumber),
    FloatLine(u"\r\nDistance=", &ExifSummary::Distance),
    FloatLine(u"\r\nCCDWidth=", &ExifSummary::CCDWidth),
    FloatLine(u"\r\nExposureBias=", &ExifSummary::ExposureBias),
    IntLine(u"\r\nWhitebalance=", &ExifSummary::Whitebalance),
    IntLine(u"\r\nMeteringMode=", &ExifSummary::MeteringMode),
    IntLine(u"\r\nExposureProgram=", &ExifSummary::ExposureProgram),
    IntLine(u"\r\nISOequivalent=", &ExifSummary::ISOequivalent),
    IntLine(u"\r\nCompressionLevel=", &ExifSummary::CompressionLevel),
    FloatLine(u"\r\nFocalplaneXRes=", &ExifSummary::FocalplaneXRes),
    FloatLine(u"\r\nFocalplaneYRes=", &ExifSummary::FocalplaneYRes),
    FloatLine(u"\r\nFocalplaneUnits=", &ExifSummary::FocalplaneUnits),
    FloatLine(u"\r\nXresolution=", &ExifSummary::Xresolution),
    FloatLine(u"\r\nYresolution=", &ExifSummary::Yresolution),
    FloatLine(u"\r\nResolutionUnit=", &ExifSummary::ResolutionUnit),
    FloatLine(u"\r\nBrightness=", &ExifSummary::Brightness),
};

constexpr std::u16string_view kLineEnd = u"\r\n";

constexpr size_t MaxDataChars() {
  size_t total = 0;
  for (const DataLine& line : kDataLines) {
    total += line.key.size() + (line.intField != nullptr ? kMaxIntChars : kMaxFloatChars);
  }
  return total;
}

struct TextLine {
  std::u16string_view label;
  size_t maxChars;
  std::string_view (*text)(const ExifSummary&);
  // The flag that tells that a source cut the text short of the field; null
  // when only a full field can have been cut.
  bool ExifSummary::*cutShort;

  // A cut text may have been cut inside a character.
  bool MayBeCut(const ExifSummary& summary, std::string_view of) const {
    return of.size() == maxChars || (cutShort != nullptr && summary.*cutShort);
  }
};

template <auto Field>
consteval TextLine TextLineOf(std::u16string_view label, bool ExifSummary::*cutShort = nullptr) {
  using Array = std::remove_reference_t<decltype(std::declval<const ExifSummary&>().*Field)>;
  constexpr size_t capacity = std::extent_v<Array>;
  return {label, capacity - 1,
          [](const ExifSummary& summary) { return std::string_view(summary.*Field, strnlen(summary.*Field, capacity)); },
          cutShort};
}

constexpr TextLine kTextLines[] = {
    TextLineOf<&ExifSummary::Version>(u"Version: "),
    TextLineOf<&ExifSummary::CameraMake>(u"\r\nCamera Make: "),
    TextLineOf<&ExifSummary::CameraModel>(u"\r\nCameraModel: "),
    TextLineOf<&ExifSummary::DateTime>(u"\r\nDateTime: "),
    TextLineOf<&ExifSummary::Comments>(u"\r\nComments: ", &ExifSummary::CommentsCut),
};
// Like the keys, the labels carry the line end before them.
constexpr std::u16string_view kDataLabel = u"\r\nData:\r\n";

constexpr size_t MaxReportChars() {
  // A narrow text decodes to at most as many UTF-16 units as it has bytes.
  size_t total = kDataLabel.size() + MaxDataChars() + kLineEnd.size();
  for (const TextLine& line : kTextLines) total += line.label.size() + line.maxChars;
  return total;
}

static_assert(MaxDataChars() == kMaxDataBlockChars, "the widest data block is as the header says");
static_assert(MaxReportChars() == kMaxReportChars, "the longest report is as the header says");

// Appends to a UTF-16 buffer whose capacity the bounds above guarantee; it
// still never writes past the end (a piece that does not fit is left out),
// and always leaves room for the terminator.
class Utf16Writer {
 public:
  explicit Utf16Writer(std::span<char16_t> out)
      : start_(out.data()), at_(out.data()), last_(out.data() + out.size() - 1) {}

  void Units(std::u16string_view text) {
    if (text.size() > Room()) return;
    std::memcpy(at_, text.data(), text.size() * sizeof(char16_t));
    at_ += text.size();
  }
  // `cut` when the text may have been cut at its end.
  void Ansi(std::string_view text, bool cut) {
    if (text.size() > Room()) return;
    at_ += AnsiPieceDecoder().Decode(text, cut, {at_, Room()});
  }

  // "%d" and "%f"; like any piece, a number that might not fit is left out.
  void Integer(int32_t value) {
    if (Room() >= kMaxIntChars) at_ += FormatInt(value, std::span<char16_t, kMaxIntChars>(at_, kMaxIntChars));
  }
  void Fixed6(float value) {
    if (Room() >= kMaxFloatChars) at_ += FormatFixed6(value, std::span<char16_t, kMaxFloatChars>(at_, kMaxFloatChars));
  }

  size_t Length() const { return static_cast<size_t>(at_ - start_); }
  size_t Finish() {
    *at_ = u'\0';
    return Length();
  }

 private:
  size_t Room() const { return static_cast<size_t>(last_ - at_); }

  char16_t* const start_;
  char16_t* at_;
  char16_t* const last_;  // where the terminator goes when the buffer is full
};

void FormatDataBlock(const ExifSummary& summary, Utf16Writer& writer) {
  for (const DataLine& line : kDataLines) {
    writer.Units(line.key);
    if (line.intField != nullptr) {
      writer.Integer(summary.*line.intField);
    } else {
      writer.Fixed6(summary.*line.floatField);
    }
  }
}

}  // namespace

ReportLengths FormatReport(const ExifSummary& summary, std::span<char16_t, kReportTextCapacity> report) {
  Utf16Writer writer(report);
  for (const TextLine& line : kTextLines) {
    writer.Units(line.label);
    const std::string_view text = line.text(summary);
    writer.Ansi(text, line.MayBeCut(summary, text));
  }
  writer.Units(kDataLabel);
  const size_t dataStart = writer.Length();
  FormatDataBlock(summary, writer);
  const size_t dataLength = writer.Length() - dataStart;
  writer.Units(kLineEnd);
  return {writer.Finish(), dataStart, dataLength};
}

}  // namespace halvorn::exif
