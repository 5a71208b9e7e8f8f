// The scan from the start-of-image marker to the start-of-scan marker: marker
// codes, lengths, the table of kept sections, the frame header and the comment.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "exifreport/jpeg_exif_reader.h"
#include "exifreport/jpeg_input.h"
#include "exifreport/tests/exif_fixture.h"
#include "tests/support/scratch_folder.h"

namespace halvorn::exif {
namespace {

using namespace fixture;
using namespace std::string_literals;
using namespace std::string_view_literals;

// One ScanJpeg over bytes in an exact-size heap block, with what it printed.
class Scan {
 public:
  // The scan runs inside the constructor body, after the members below have their initial values,
  // so a Scan is complete once built and its accessors only read. References from Summary() and
  // Reader() last no longer than the Scan, or than the supplied summary.
  explicit Scan(std::span<const uint8_t> bytes) { Run(bytes); }
  Scan(std::span<const uint8_t> bytes, ExifSummary& supplied) : reader_(supplied) { Run(bytes); }

  int Result() const { return result_; }
  const std::string& Console() const { return console_; }
  std::string Error() const { return reader_.ErrorText; }
  const ExifSummary& Summary() const { return *reader_.Summary; }
  const JpegExifReader& Reader() const { return reader_; }
  // Walks the first SectionCount entries in file order. A block left in the entry after them by a
  // failed read is therefore not listed, which is why the failing cases below can expect an empty
  // list.
  std::vector<int> KeptMarkers() const {
    std::vector<int> markers;
    for (int i = 0; i < reader_.SectionCount; ++i) markers.push_back(reader_.Sections[i].Marker);
    return markers;
  }

 private:
  // The copy and the input end with this call, while tests go on reading Sections through
  // Reader(). They rely on the bytes of kept sections outliving both.
  void Run(std::span<const uint8_t> bytes) {
    ExactBuffer copy(bytes);
    JpegInput input(copy.Span());
    // googletest allows one stderr capture at a time, so the capture must be closed before the
    // next Scan is built, and a Scan cannot be built while a test holds a capture of its own.
    // Nothing between the two calls may return early.
    testing::internal::CaptureStderr();
    result_ = reader_.ScanJpeg(input);
    console_ = testing::internal::GetCapturedStderr();
  }

  JpegExifReader reader_;
  // Neither of the scan's results, 0 and 1, so a value that was not set by ScanJpeg cannot pass
  // for one.
  int result_ = -1;
  std::string console_;
};

// Gives the smallest directory the tests need: a make and a user comment. The comment is passed as
// raw bytes of the undefined type, so a caller who wants its text read puts the eight-byte
// character code first, as in "ASCII\0\0\0from Exif"sv; the sv suffix keeps the NULs that a plain
// literal would end at.
TiffBuilder ExifWithComment(std::string_view userComment) {
  TiffBuilder tiff(ByteOrder::LittleEndian);
  tiff.AddDirectory({Ascii(kMake, "Halvorn"), Bytes(kUserComment, kUndefined, userComment)});
  return tiff;
}

// --- The scan's results ------------------------------------------------------

TEST(JpegScan, EachWayTheScanEnds) {
  // A failure shows in ErrorText, on stderr or in neither: a file that does not start with FF D8
  // fails silently. Both texts are compared in each case, so an error that moves from one channel
  // to the other is noticed.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
    const char* error;
    const char* console;
    std::vector<int> kept;
  };
  const char* const invalid = "invalid marker";
  const char* const noImage = "No image in jpeg!\n";
  const char* const padding = "too many padding unsigned chars\n";
  // A length counts its own two bytes, so 0 and 1 are invalid, 2 is an empty section, and 0x0010
  // promises 14 payload bytes where the case holds 2. An end-of-image marker gets no exception:
  // without a length after it the read runs out and the marker is invalid; with one it is kept and
  // ends the scan without an image. The garbage after the start of scan holds seven 0xFF bytes,
  // which would trip the padding limit if they were read.
  const Case cases[] = {
      {"empty file", {}, 0, "", "", {}},
      {"not starting with FF D8", JpegBuilder().Raw({0xFF, 0xD9}).StartOfScan().Bytes(), 0, "", "", {}},
      {"starting with D8", JpegBuilder().Raw({0xD8, 0xFF, 0xD8}).StartOfScan().Bytes(), 0, "", "", {}},
      {"FF D8 only", JpegBuilder().StartOfImage().Bytes(), 0, invalid, "", {}},
      {"end after a fill byte", JpegBuilder().StartOfImage().Fill(1).Bytes(), 0, invalid, "", {}},
      {"end within the length", JpegBuilder().StartOfImage().Raw({0xFF, kComment, 0x00}).Bytes(), 0, invalid, "", {}},
      {"length 0", JpegBuilder().StartOfImage().Raw({0xFF, kComment, 0x00, 0x00, 'a'}).Bytes(), 0, invalid, "", {}},
      {"length 1", JpegBuilder().StartOfImage().Raw({0xFF, kComment, 0x00, 0x01, 'a'}).Bytes(), 0, invalid, "", {}},
      {"premature end", JpegBuilder().StartOfImage().Raw({0xFF, kComment, 0x00, 0x10, 'a', 'b'}).Bytes(), 0,
       "Premature end of file?", "", {}},
      {"end of image without a length",
       JpegBuilder().StartOfImage().Frame(8, 8, 3).EndOfImage().Bytes(), 0, invalid, "", {kStartOfFrame0}},
      {"end of image with a length",
       JpegBuilder().StartOfImage().Frame(8, 8, 3).Section(kEndOfImage, "").Bytes(), 0, "", noImage,
       {kStartOfFrame0, kEndOfImage}},
      {"six fill bytes",
       JpegBuilder().StartOfImage().Fill(6).BareSection(kQuantisationTable, "q").StartOfScan().Bytes(), 1, "", "",
       {kQuantisationTable, kStartOfScan}},
      {"seven fill bytes",
       JpegBuilder().StartOfImage().Fill(7).BareSection(kQuantisationTable, "q").StartOfScan().Bytes(), 0, "",
       padding, {}},
      {"marker codes without fill bytes",
       JpegBuilder().StartOfImage().BareSection(kQuantisationTable, "q").BareSection(kStartOfScan, "s").Bytes(), 1,
       "", "", {kQuantisationTable, kStartOfScan}},
      {"a section of length 2 is kept",
       JpegBuilder().StartOfImage().Section(kApp2, "").StartOfScan().Bytes(), 1, "", "", {kApp2, kStartOfScan}},
      {"start of scan without a frame, garbage after it",
       JpegBuilder().StartOfImage().StartOfScan().Raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}).Bytes(), 1,
       "", "", {kStartOfScan}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scan scan(c.bytes);
    EXPECT_EQ(scan.Result(), c.result);
    EXPECT_EQ(scan.Error(), c.error);
    EXPECT_EQ(scan.Console(), c.console);
    EXPECT_EQ(scan.KeptMarkers(), c.kept);
  }
}

TEST(JpegScan, AKeptSectionHoldsItsLengthBytesAndPayload) {
  const Scan scan(JpegBuilder().StartOfImage().Section(kApp0, "JFIF").Section(kQuantisationTable, "abc")
                      .StartOfScan().Bytes());
  ASSERT_EQ(scan.Result(), 1);
  // Three sections go in and two stay: the APP0 one is discarded and takes no entry, so the table
  // lands at index 0 and the start of scan at index 1.
  ASSERT_EQ(scan.Reader().SectionCount, 2);
  const JpegSection& table = scan.Reader().Sections[0];
  EXPECT_EQ(table.Marker, kQuantisationTable);
  // Fatal on a mismatch, because the next check reads five bytes from the block. The five are the
  // two length bytes, high byte first, and "abc"; the marker code is held apart in Marker.
  ASSERT_EQ(table.Length, 5);
  EXPECT_EQ(std::vector<uint8_t>(table.Bytes, table.Bytes + 5),
            (std::vector<uint8_t>{0x00, 0x05, 'a', 'b', 'c'}));
  // After a successful scan the unused entries are null. A failed scan can differ, as the next
  // test shows.
  for (int i = scan.Reader().SectionCount; i < JpegExifReader::kMaxSections; ++i) {
    EXPECT_EQ(scan.Reader().Sections[i].Bytes, nullptr) << i;
  }
}

// The last section declares 0x40 = 64 bytes, 62 of them payload, and only one follows. What the
// frame and the comment filled before it must survive the failure.
TEST(JpegScan, AFailureKeepsWhatWasFilledAndTheBlockItWasReading) {
  const Scan scan(JpegBuilder().StartOfImage().Frame(480, 640, 3).Comment("kept")
                      .Raw({0xFF, kQuantisationTable, 0x00, 0x40, 0x01}).Bytes());
  EXPECT_EQ(scan.Result(), 0);
  EXPECT_EQ(scan.Error(), "Premature end of file?");
  EXPECT_EQ(scan.Summary().Height, 480);
  EXPECT_STREQ(scan.Summary().Comments, "kept");
  // The count rises only once a block is read in full, so the unfinished section sits at index 2,
  // just past the counted entries, with its block and declared length already set. Code that walks
  // SectionCount entries does not meet it.
  ASSERT_EQ(scan.Reader().SectionCount, 2);
  EXPECT_NE(scan.Reader().Sections[2].Bytes, nullptr);
  EXPECT_EQ(scan.Reader().Sections[2].Length, 0x40);
}

TEST(JpegScan, ANonJpegLeavesASuppliedSummaryAsItWas) {
  // Declared before both scans, which refer to it, so it outlives them. The address check below
  // shows that the reader works on this very object and not on a copy.
  ExifSummary supplied{};
  supplied.Height = 7;
  std::strcpy(supplied.CameraMake, "earlier");
  const Scan notJpeg(JpegBuilder().Raw({0x89, 'P', 'N', 'G'}).Bytes(), supplied);
  EXPECT_EQ(notJpeg.Result(), 0);
  EXPECT_EQ(notJpeg.Error(), "");
  EXPECT_FALSE(notJpeg.Reader().OwnsSummary());
  EXPECT_EQ(&notJpeg.Summary(), &supplied);
  EXPECT_EQ(supplied.Height, 7);
  EXPECT_STREQ(supplied.CameraMake, "earlier");
  // A supplied summary is used as it is: what the file does not carry stays.
  const Scan jpeg(JpegBuilder().StartOfImage().Comment("new").StartOfScan().Bytes(), supplied);
  EXPECT_EQ(jpeg.Result(), 1);
  // The second file has no frame header, so the 7 set at the top is still there after a successful
  // scan: the reader does not clear a summary it was given.
  EXPECT_EQ(supplied.Height, 7);
  EXPECT_STREQ(supplied.Comments, "new");
}

// --- Which sections count toward the 20 entries ------------------------------

// `kept` sections that are kept (the first comment, then quantisation tables),
// each followed by every kind of section that is discarded when asked, then
// the start of scan.
std::vector<uint8_t> ManySections(int kept, bool withDiscarded) {
  JpegBuilder jpeg;
  jpeg.StartOfImage();
  for (int i = 0; i < kept; ++i) {
    // The comment has to come first: the later comments in this loop are discarded only because
    // one was already kept.
    if (i == 0) {
      jpeg.Comment("the first comment is kept");
    } else {
      jpeg.Section(kQuantisationTable, "q");
    }
    if (!withDiscarded) continue;
    // Five discarded sections: APP0, then three APP1 payloads that do not start with "Exif"
    // (another text, one too short to hold the four letters, and an empty one), then a repeated
    // comment. With kept = 19 the file has 19 * 6 + 1 = 115 sections, yet fills just 20 entries.
    jpeg.Section(kApp0, "JFIF");
    jpeg.Section(kApp1, "http://ns.example/xmp/");
    jpeg.Section(kApp1, "Ex");
    jpeg.Section(kApp1, "");
    jpeg.Comment("a later comment is discarded");
  }
  return jpeg.StartOfScan().Bytes();
}

TEST(JpegScan, OnlyKeptSectionsCountTowardTwentyEntries) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
    const char* error;
    int sectionCount;
    const char* comment;
  };
  const char* const first = "the first comment is kept";
  JpegBuilder tenApp0;
  tenApp0.StartOfImage();
  // 10 APP0, 18 tables and the start of scan make 29 sections. Counting the APP0 ones would
  // overflow the 20 entries; without them the count is 18 + 1 = 19.
  for (int i = 0; i < 10; ++i) tenApp0.Section(kApp0, "JFIF");
  for (int i = 0; i < 18; ++i) tenApp0.Section(kQuantisationTable, "q");
  tenApp0.StartOfScan();
  const Case cases[] = {
      {"19 kept, then the start of scan", ManySections(19, false), 1, "", 20, first},
      {"20 kept", ManySections(20, false), 0, "Too many sections in jpg file", 20, first},
      {"19 kept among discarded ones", ManySections(19, true), 1, "", 20, first},
      {"20 kept among discarded ones", ManySections(20, true), 0, "Too many sections in jpg file", 20, first},
      {"10 APP0 and 18 others", tenApp0.Bytes(), 1, "", 19, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scan scan(c.bytes);
    EXPECT_EQ(scan.Result(), c.result);
    EXPECT_EQ(scan.Error(), c.error);
    EXPECT_EQ(scan.Reader().SectionCount, c.sectionCount);
    EXPECT_STREQ(scan.Summary().Comments, c.comment);
    // ManySections writes no Exif payload, so here an APP1 in the table would mean that a
    // discarded section was kept.
    for (const int marker : scan.KeptMarkers()) {
      EXPECT_NE(marker, kApp0);
      EXPECT_NE(marker, kApp1);
    }
  }
}

TEST(JpegScan, ExifFoundHoldsTheResultOfTheLastExifBlock) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> app1Payloads;
    bool exifFound;
    std::vector<int> kept;
  };
  const std::vector<uint8_t> valid = ExifPayload(ExifWithComment("x"));
  // The block starts with "Exif" and a byte order, but the TIFF header has 0 where the number 42
  // belongs, so it is rejected. The four letters alone decide whether the section is kept, as the
  // next payload shows: it is nothing but those letters.
  const std::vector<uint8_t> rejected = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0, 0};
  const std::vector<uint8_t> bareExif = {'E', 'x', 'i', 'f'};
  const std::vector<uint8_t> other = {'X', 'M', 'P', 0};
  const Case cases[] = {
      {"valid", {valid}, true, {kApp1, kStartOfScan}},
      {"rejected, but kept", {rejected}, false, {kApp1, kStartOfScan}},
      {"bare \"Exif\", rejected but kept", {bareExif}, false, {kApp1, kStartOfScan}},
      {"valid, then rejected", {valid, rejected}, false, {kApp1, kApp1, kStartOfScan}},
      {"rejected, then valid", {rejected, valid}, true, {kApp1, kApp1, kStartOfScan}},
      {"not Exif, discarded", {other}, false, {kStartOfScan}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JpegBuilder jpeg;
    jpeg.StartOfImage();
    for (const auto& payload : c.app1Payloads) jpeg.Section(kApp1, payload);
    const Scan scan(jpeg.StartOfScan().Bytes());
    // A rejected block does not fail the scan; it only sets ExifFound to false, even after an
    // earlier valid block. The flag is overwritten by each Exif block, not accumulated.
    EXPECT_EQ(scan.Result(), 1);
    EXPECT_EQ(scan.Summary().ExifFound, c.exifFound);
    EXPECT_EQ(scan.KeptMarkers(), c.kept);
  }
}

// --- Frame header -----------------------------------------------------------

TEST(JpegFrame, EveryStartOfFrameCodeButThreeIsAFrame) {
  for (int code = 0xC0; code <= 0xCF; ++code) {
    SCOPED_TRACE(code);
    const auto marker = static_cast<uint8_t>(code);
    // All four bytes of the two sizes differ, so a swapped byte order or an exchange of height and
    // width would show.
    const Scan scan(JpegBuilder().StartOfImage().Frame(0x0123, 0x0456, 3, marker).StartOfScan().Bytes());
    ASSERT_EQ(scan.Result(), 1);
    // C4, C8 and CC lie in the same range but are no frame headers in JPEG. They carry the same
    // payload here, so the zeros expected below show that it was not interpreted; the sections are
    // kept all the same.
    const bool frame = code != 0xC4 && code != 0xC8 && code != 0xCC;
    EXPECT_EQ(scan.Summary().Height, frame ? 0x0123 : 0);
    EXPECT_EQ(scan.Summary().Width, frame ? 0x0456 : 0);
    EXPECT_EQ(scan.Summary().IsColor, frame ? 1 : 0);
    EXPECT_EQ(scan.Summary().Process, frame ? code : 0);
    EXPECT_EQ(scan.KeptMarkers(), (std::vector<int>{code, kStartOfScan}));
  }
}

// Each case follows a full frame, so the second frame's values must replace
// the first's, and a field its section is too short for becomes 0.
TEST(JpegFrame, TheLastFrameRemainsAndShortFieldsAreZero) {
  struct Case {
    const char* name;
    uint8_t marker;
    std::vector<uint8_t> payload;  // from the sample precision on
    int height, width, isColor;
  };
  // The section length is the payload size plus 2: {8, 0x00, 0x10} gives length 5, enough for the
  // height 0x0010 = 16 but not for a width. IsColor is 1 for three components only, so a count of
  // four gives 0, as does a missing count.
  const Case cases[] = {
      {"three components", kStartOfFrame0, {8, 0x01, 0x23, 0x04, 0x56, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0},
       0x0123, 0x0456, 1},
      {"one component", kStartOfFrame0, {8, 0x00, 0x10, 0x00, 0x20, 1, 1, 0x11, 0}, 16, 32, 0},
      {"four components", kStartOfFrame2, {8, 0x00, 0x10, 0x00, 0x20, 4}, 16, 32, 0},
      {"largest numbers", kStartOfFrame0, {8, 0xFF, 0xFF, 0xFF, 0xFF, 3}, 65535, 65535, 1},
      {"no component count (length 7)", kStartOfFrame2, {8, 0x00, 0x10, 0x00, 0x20}, 16, 32, 0},
      {"half a width (length 6)", kStartOfFrame0, {8, 0x00, 0x10, 0x00}, 16, 0, 0},
      {"no width (length 5)", kStartOfFrame0, {8, 0x00, 0x10}, 16, 0, 0},
      {"half a height (length 4)", kStartOfFrame0, {8, 0x00}, 0, 0, 0},
      {"empty (length 2)", kStartOfFrame2, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first frame is 999 by 999, in colour, with code 0xC1. None of the cases expects 999 or
    // that code, so a size or process left over from it cannot pass for the second frame's.
    const Scan scan(JpegBuilder().StartOfImage().Frame(999, 999, 3, 0xC1).Section(c.marker, c.payload)
                        .StartOfScan().Bytes());
    ASSERT_EQ(scan.Result(), 1);
    EXPECT_EQ(scan.Summary().Height, c.height);
    EXPECT_EQ(scan.Summary().Width, c.width);
    EXPECT_EQ(scan.Summary().IsColor, c.isColor);
    EXPECT_EQ(scan.Summary().Process, c.marker);
  }
}

TEST(JpegFrame, NothingAfterTheStartOfScanIsRead) {
  const Scan scan(JpegBuilder().StartOfImage().StartOfScan().Frame(480, 640, 3).Comment("late").Bytes());
  ASSERT_EQ(scan.Result(), 1);
  EXPECT_EQ(scan.Summary().Height, 0);
  EXPECT_EQ(scan.Summary().Width, 0);
  EXPECT_EQ(scan.Summary().IsColor, 0);
  EXPECT_EQ(scan.Summary().Process, 0);
  EXPECT_STREQ(scan.Summary().Comments, "");
}

// --- Comments ---------------------------------------------------------------

TEST(JpegComment, ControlBytesAreFilteredAndTheLengthIsBounded) {
  struct Case {
    const char* name;
    std::string payload;
    std::string comment;
    bool cut = false;  // the section went on past what the comment keeps
  };
  const std::string x997(997, 'x');
  std::string pairs;
  // 599 pairs are 1198 payload bytes. The first 998 of them are 499 pairs, and each pair shrinks
  // to one LF, so the bound applies to the bytes read and not to the characters written.
  for (int i = 0; i < 599; ++i) pairs += "\r\n";
  // A CR is dropped when an LF follows and becomes '?' otherwise, so in CR CR LF the first turns
  // into '?' and the second vanishes. For the CR LF across the bound, 997 letters and the CR use
  // up the 998 bytes: the CR is dropped because of the LF behind it, the LF itself is not taken,
  // and 997 letters remain. A NUL becomes '?' too, so it cannot end the stored text early.
  const Case cases[] = {
      {"CR LF becomes LF", "a\r\nb", "a\nb"},
      {"lone CR", "a\rb", "a?b"},
      {"CR as the last byte", "ab\r", "ab?"},
      {"CR CR LF", "\r\r\n", "?\n"},
      {"NUL and other controls", "\0\x01\x1B\x1F"s, "????"},
      {"TAB, LF, DEL and high bytes pass", "\t\n\x7F\x80\xE9\xFF", "\t\n\x7F\x80\xE9\xFF"},
      {"empty section", "", ""},
      {"1200-byte section keeps 998 payload bytes", std::string(1198, 'x'), std::string(998, 'x'), true},
      {"CR LF pairs in a long section", pairs, std::string(499, '\n'), true},
      // The last byte taken is a CR; the LF after it lies beyond the 998 bytes
      // but is still looked at.
      {"CR LF across the bound", x997 + "\r\n" + std::string(10, 'y'), x997, true},
      {"CR at the bound without LF", x997 + "\ry", x997 + "?", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scan scan(JpegBuilder().StartOfImage().Comment(c.payload).StartOfScan().Bytes());
    ASSERT_EQ(scan.Result(), 1);
    EXPECT_EQ(std::string(scan.Summary().Comments), c.comment);
    // The report depends on this flag: a comment cut at 998 bytes does not fill its field, so its
    // length alone would not tell that a UTF-8 sequence at its end may be unfinished.
    EXPECT_EQ(scan.Summary().CommentsCut, c.cut);
  }
}

TEST(JpegComment, TheFirstCommentSectionWinsAndTheExifBlockEmptiesItsComment) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string comment;
    std::vector<int> kept;
  };
  const TiffBuilder withUserComment = ExifWithComment("ASCII\0\0\0from Exif"sv);
  TiffBuilder withoutUserComment(ByteOrder::BigEndian);
  withoutUserComment.AddDirectory({Ascii(kMake, "Halvorn")});
  // Whether a comment section is the first does not depend on its text: an empty one still shuts
  // out the next. An Exif block clears the text even when it brings none, but the earlier comment
  // section keeps its entry in the table. A comment section after the Exif block replaces the user
  // comment.
  const Case cases[] = {
      {"second comment discarded", JpegBuilder().StartOfImage().Comment("first").Comment("second").StartOfScan().Bytes(),
       "first", {kComment, kStartOfScan}},
      {"empty first comment still counts",
       JpegBuilder().StartOfImage().Comment("").Comment("second").StartOfScan().Bytes(), "",
       {kComment, kStartOfScan}},
      {"comment before Exif, which has a user comment",
       JpegBuilder().StartOfImage().Comment("from JPEG").Exif(withUserComment).StartOfScan().Bytes(), "from Exif",
       {kComment, kApp1, kStartOfScan}},
      {"comment before Exif, which has none",
       JpegBuilder().StartOfImage().Comment("from JPEG").Exif(withoutUserComment).StartOfScan().Bytes(), "",
       {kComment, kApp1, kStartOfScan}},
      {"comment after Exif",
       JpegBuilder().StartOfImage().Exif(withUserComment).Comment("from JPEG").StartOfScan().Bytes(), "from JPEG",
       {kApp1, kComment, kStartOfScan}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scan scan(c.bytes);
    ASSERT_EQ(scan.Result(), 1);
    EXPECT_EQ(std::string(scan.Summary().Comments), c.comment);
    EXPECT_EQ(scan.KeptMarkers(), c.kept);
  }
}

// --- Input from a file ------------------------------------------------------

// Sections larger than the input's 8 KiB reads, sections that straddle a
// read, and sections at and past the end of the input's 64 KiB head (where
// it stops keeping what it read) read the same from a file as from memory,
// and stay whole after the reads that follow them.
TEST(JpegInputFile, AFileReadsAsTheSameBytesInMemory) {
  struct Case {
    const char* name;
    std::vector<size_t> leading;  // APP2 sections before the Exif one, by payload size
  };
  // A payload can be at most 65533 bytes, since the 16-bit length includes its own two. The first
  // case stays near 28,000 bytes; in the second, the section that starts near 40,000 runs past
  // 65,536; in the third, the two large ones reach about 125,000, so the small section, the Exif
  // block and what follows it lie wholly past the head.
  const Case cases[] = {
      {"large sections inside the head", {20000, 8000}},
      {"a section that straddles the head's end", {40000, 30000}},
      {"sections past the head", {65000, 60000, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JpegBuilder jpeg;
    jpeg.StartOfImage();
    for (const size_t size : c.leading) jpeg.Section(kApp2, std::string(size, 'a'));
    jpeg.Exif(RichExif(ByteOrder::BigEndian)).Comment("after the large sections").Frame(480, 640, 3).StartOfScan();
    const std::vector<uint8_t>& bytes = jpeg.Bytes();
    // Declared before the file opened from it, so the file is destroyed first and the folder is
    // removed last, at the end of each case.
    const halvorn::testing_support::ScratchFolder scratch("halvorn-scan");
    const auto path = scratch.path() / "sections.jpg";
    // The stream is a temporary, closed and flushed at the end of this statement, before the file
    // is opened for reading. Binary mode keeps Windows from expanding LF bytes in the data.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));

    const Scan fromMemory(bytes);
    std::optional<File> file = File::OpenForReading(path.u16string());
    ASSERT_TRUE(file.has_value());
    JpegExifReader fromFile;
    // On the heap because the buffers include the 64 KiB head, which is large for a stack frame.
    // The input works on the file and these buffers, so both must stay alive while it is used.
    const auto buffers = std::make_unique<JpegInput::Buffers>();
    JpegInput input(*file, *buffers);
    EXPECT_EQ(fromFile.ScanJpeg(input), 1);

    ASSERT_EQ(fromMemory.Result(), 1);
    // Fatal, since the loop uses the same index for both tables; likewise the lengths must agree
    // before memcmp reads that many bytes from each block.
    ASSERT_EQ(fromFile.SectionCount, fromMemory.Reader().SectionCount);
    for (int i = 0; i < fromFile.SectionCount; ++i) {
      const JpegSection& a = fromFile.Sections[i];
      const JpegSection& b = fromMemory.Reader().Sections[i];
      ASSERT_EQ(a.Length, b.Length) << i;
      // Compared only after the whole scan, so a section whose bytes were overwritten by a later
      // read would differ here.
      EXPECT_EQ(std::memcmp(a.Bytes, b.Bytes, static_cast<size_t>(a.Length)), 0) << i;
    }
    // Fixed values as well, because two scans that went wrong in the same way would still agree
    // with each other.
    EXPECT_STREQ(fromFile.Summary->CameraModel, "HX-200 Field Camera");
    EXPECT_STREQ(fromFile.Summary->Comments, "after the large sections");
    EXPECT_EQ(fromFile.Summary->Width, 640);
  }
}

}  // namespace
}  // namespace halvorn::exif
