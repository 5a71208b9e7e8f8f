// The section scan: marker codes, lengths, the table of kept sections, and the
// frame header and comment taken from them.
#include "exifreport/jpeg_exif_reader.h"

#include <cstdio>
#include <cstring>

#include "exifreport/jpeg_markers.h"

namespace halvorn::exif {
namespace {

// A marker code may be preceded by fill bytes 0xFF; more than six in a row is
// taken as a corrupt file rather than padding.
constexpr int kMaxFillBytes = 6;
constexpr size_t kMaxCommentSectionBytes = kCommentSectionMaxChars + 2;

bool IsStartOfFrame(int marker) {
  return marker >= kStartOfFrame0 && marker <= kStartOfFrameLast && marker != kHuffmanTable &&
         marker != kJpegExtension && marker != kArithmeticTable;
}

bool IsExifPayload(std::span<const uint8_t> section) {
  return section.size() >= 6 && std::memcmp(section.data() + 2, "Exif", 4) == 0;
}

void PrintDiagnostic(const char* text) { std::fputs(text, stderr); }

}  // namespace

int JpegExifReader::Fail(const char* text) {
  std::strncpy(ErrorText, text, kErrorTextSize - 1);
  return 0;
}

int JpegExifReader::ScanJpeg(JpegInput& input) {
  if (input.ReadByte() != kMarkerPrefix || input.ReadByte() != kStartOfImage) return 0;
  bool commentTaken = false;
  while (SectionCount < kMaxSections) {
    int marker = 0;
    for (int fill = 0;; ++fill) {
      marker = input.ReadByte();
      if (marker != kMarkerPrefix) break;
      if (fill == kMaxFillBytes) {
        PrintDiagnostic("too many padding unsigned chars\n");
        return 0;
      }
    }
    JpegSection& section = Sections[SectionCount];
    section.Marker = marker;
    const int sectionLength = input.ReadUint16();
    if (sectionLength == JpegInput::kEnd || sectionLength < 2) return Fail("invalid marker");
    section.Length = sectionLength;
    const auto length = static_cast<uint16_t>(sectionLength);
    switch (input.TakeSection(length, section.Bytes, section.heapBlock_)) {
      case JpegInput::Taken::kWhole: break;
      case JpegInput::Taken::kEnded: return Fail("Premature end of file?");
      case JpegInput::Taken::kNoMemory: return Fail("Could not allocate memory");
    }
    const std::span<uint8_t> bytes(section.Bytes, length);
    ++SectionCount;

    bool keep = true;
    if (IsStartOfFrame(marker)) {
      TakeFrameHeader(bytes, marker);
    } else if (marker == kEndOfImage) {
      PrintDiagnostic("No image in jpeg!\n");
      return 0;
    } else if (marker == kStartOfScan) {
      return 1;
    } else if (marker == kApp0) {
      keep = false;
    } else if (marker == kApp1) {
      keep = IsExifPayload(bytes);
      if (keep) Summary->ExifFound = ParseExifBlock(bytes.subspan(2));
    } else if (marker == kComment) {
      keep = !commentTaken;
      if (keep) TakeComment(bytes);
      commentTaken = true;
    }
    if (!keep) {
      --SectionCount;
      section.heapBlock_.reset();
      section.Bytes = nullptr;
    }
  }
  return Fail("Too many sections in jpg file");
}

void JpegExifReader::TakeFrameHeader(std::span<const uint8_t> section, int32_t marker) {
  // Fields beyond a short section read as 0; nothing past the section is read.
  ByteReader frame(section);
  auto read16 = [&frame](size_t position) -> int32_t {
    if (!frame.Seek(position)) return 0;
    return frame.Read16(ByteOrder::BigEndian).value_or(0);
  };
  Summary->Height = read16(3);
  Summary->Width = read16(5);
  Summary->IsColor = frame.Seek(7) && frame.Read8() == 3 ? 1 : 0;
  Summary->Process = marker;
}

void JpegExifReader::TakeComment(std::span<const uint8_t> section) {
  // The comment keeps its own line breaks, CR LF and LF, as LF: a report line
  // ends in CR LF, so an LF alone ends none. Every other control byte shows
  // as it does in every text.
  constexpr uint8_t kCr = 0x0D, kLf = 0x0A;
  const size_t end = std::min(section.size(), kMaxCommentSectionBytes);
  size_t written = 0;
  for (size_t i = 2; i < end; ++i) {
    const uint8_t byte = section[i];
    if (byte == kCr && i + 1 < section.size() && section[i + 1] == kLf) continue;
    Summary->Comments[written++] = byte == kLf ? '\n' : ReportTextChar(byte);
  }
  Summary->Comments[written] = '\0';
  Summary->CommentsCut = section.size() > kMaxCommentSectionBytes;
}

}  // namespace halvorn::exif
