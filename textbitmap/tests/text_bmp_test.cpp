// Text2BMP end to end on real files. Glyph shapes differ from one FreeType
// version to the next, so the pictures are judged by where their ink (pixels
// that are not white) lies and by pairs of texts that must give the same file,
// not by exact pixels. The export is linked in, so every test can also see
// that no graphics object outlives a call.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bitmapcore/graphics.h"
#include "bitmapcore/pixel_layout.h"
#include "halvorn/text_bmp.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace std::string_literals;

constexpr int32_t kResult = 999;
constexpr size_t kHeaderBytes = halvorn::testing_support::kBmpHeadersSize;
constexpr int kMaxLines = 60;
constexpr size_t kMaxPieceBytes = 999;

size_t Stride(int32_t width) { return static_cast<size_t>(halvorn::gfx::RowStride(static_cast<uint64_t>(width))); }

// The two headers of a 24-bit bottom-up BMP file of width × height pixels.
Bytes ExpectedHeaders(int32_t width, int32_t height) {
  return halvorn::testing_support::Bmp24Headers(width, height,
                                                static_cast<uint32_t>(Stride(width) * static_cast<size_t>(height)));
}

// A picture read back from a file Text2BMP wrote: rows from the top.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<bool> ink;  // the pixel is not white

  bool Ink(int32_t x, int32_t y) const {
    return ink[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
  bool RowHasInk(int32_t y, int32_t fromX = 0) const {
    for (int32_t x = fromX; x < width; ++x) {
      if (Ink(x, y)) return true;
    }
    return false;
  }
  bool RowsHaveInk(int32_t top, int32_t bottom) const {
    for (int32_t y = std::max(top, 0); y < std::min(bottom, height); ++y) {
      if (RowHasInk(y)) return true;
    }
    return false;
  }
  bool ColumnHasInk(int32_t x) const {
    for (int32_t y = 0; y < height; ++y) {
      if (Ink(x, y)) return true;
    }
    return false;
  }
  // The rows from the first inked row to the last, 0 when there is no ink.
  int32_t InkHeight() const {
    int32_t first = -1, last = -1;
    for (int32_t y = 0; y < height; ++y) {
      if (!RowHasInk(y)) continue;
      if (first < 0) first = y;
      last = y;
    }
    return first < 0 ? 0 : last - first + 1;
  }
};

// Fails the test unless `file` is exactly a width × height BMP file with the
// headers above and white row padding (the picture is filled before drawing,
// padding included, and text never reaches the padding).
Picture Decode(const Bytes& file, int32_t width, int32_t height) {
  Picture picture{width, height, std::vector<bool>(static_cast<size_t>(width) * static_cast<size_t>(height))};
  const size_t stride = Stride(width);
  const Bytes headers = ExpectedHeaders(width, height);
  if (file.size() != kHeaderBytes + stride * static_cast<size_t>(height) ||
      !std::equal(headers.begin(), headers.end(), file.begin())) {
    ADD_FAILURE() << "not the " << width << "x" << height << " file: " << file.size() << " bytes";
    return picture;
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = file.data() + kHeaderBytes + static_cast<size_t>(height - 1 - y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* pixel = row + static_cast<size_t>(x) * 3;
      picture.ink[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          pixel[0] != 0xFF || pixel[1] != 0xFF || pixel[2] != 0xFF;
    }
    for (size_t i = static_cast<size_t>(width) * 3; i < stride; ++i) EXPECT_EQ(row[i], 0xFF) << "padding of row " << y;
  }
  return picture;
}

// Line k's cell runs from row k × lineHeight + 1 to the next line's top. Each
// line marked in `inked` must have ink in its cell, and no ink may lie
// anywhere else: not in row 0, not in column 0, not in another line's cell.
void ExpectLines(const Picture& picture, int32_t lineHeight, const std::vector<bool>& inked) {
  ASSERT_GT(lineHeight, 0);
  EXPECT_FALSE(picture.RowHasInk(0)) << "row 0 lies above the first line";
  EXPECT_FALSE(picture.ColumnHasInk(0)) << "column 0 lies left of every line";
  for (int32_t y = 1; y < picture.height; ++y) {
    const auto line = static_cast<size_t>((y - 1) / lineHeight);
    if (picture.RowHasInk(y)) {
      EXPECT_TRUE(line < inked.size() && inked[line]) << "ink in row " << y << ", line " << line;
    }
  }
  for (size_t line = 0; line < inked.size(); ++line) {
    const auto top = static_cast<int32_t>(line) * lineHeight + 1;
    if (inked[line] && top < picture.height) {
      EXPECT_TRUE(picture.RowsHaveInk(top, top + lineHeight)) << "no ink in line " << line;
    }
  }
}

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// `count` lines of two letters each, all different, each ended by a LF.
std::string NumberedLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += {static_cast<char>('A' + i % 26), static_cast<char>('a' + i / 26), '\n'};
  return text;
}

std::string Repeat(const std::string& text, int count) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

int32_t Convert(const fs::path& bmp, const fs::path& text, int32_t height, int32_t width, int32_t lineHeight) {
  return Text2BMP(bmp.u16string().c_str(), text.u16string().c_str(), height, width, lineHeight);
}

class TextToBmp : public testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(halvorn::gfx::LiveGraphicsObjects(), 0u) << "every object is released on every path";
  }

  // The file Text2BMP writes for `text`; empty when it writes none.
  Bytes Draw(const std::string& text, int32_t width, int32_t height, int32_t lineHeight) {
    WriteBytes(dir_ / "text.txt", text);
    fs::remove(dir_ / "out.bmp");
    EXPECT_EQ(Convert(dir_ / "out.bmp", dir_ / "text.txt", height, width, lineHeight), kResult);
    return fs::exists(dir_ / "out.bmp") ? ReadBytes(dir_ / "out.bmp") : Bytes{};
  }
  Picture DrawPicture(const std::string& text, int32_t width, int32_t height, int32_t lineHeight) {
    return Decode(Draw(text, width, height, lineHeight), width, height);
  }

  const halvorn::testing_support::ScratchFolder scratch_{"halvorn-text"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(TextToBmp, EachLineDrawsInItsOwnCell) {
  const std::string wideLine = std::string("W").append(kMaxPieceBytes - 1, ' ');  // ink only at its start
  struct Case {
    const char* name;
    std::string text;
    int32_t width, height, lineHeight;
    std::vector<bool> inked;
  };
  const Case cases[] = {
      {"three lines, the last ended by LF", "Ab\nCd\nEf\n", 120, 80, 20, {true, true, true}},
      {"last line without LF", "Ab\nCd", 120, 80, 20, {true, true}},
      {"empty lines count", "Ab\n\n\nEf", 120, 100, 20, {true, false, false, true}},
      {"a tall cell", "Hg\nHg\n", 200, 150, 60, {true, true}},
      {"lines beyond the 60th are not drawn", NumberedLines(kMaxLines + 5), 60, 12 * (kMaxLines + 5) + 2, 12,
       std::vector<bool>(kMaxLines, true)},
      {"a 1000-byte line draws its last byte as the next line", wideLine + "X\nY\n", 100, 80, 20,
       {true, true, true}},
      {"999 bytes and LF are followed by an empty line", wideLine + "\nY\n", 100, 80, 20, {true, false, true}},
      {"a glyph reaching left of its origin is cut at x = 1", "_x\n", 60, 30, 20, {true}},
      {"a line cut by the bottom edge, lines below it", "Ab\nCd\nEf\nGh\n", 60, 30, 20, {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectLines(DrawPicture(c.text, c.width, c.height, c.lineHeight), c.lineHeight, c.inked);
  }
}

TEST_F(TextToBmp, TextsThatDrawTheSamePictureGiveTheSameFile) {
  const std::string sixtyLines = Repeat("A\n", kMaxLines - 1) + "B\n";
  struct Case {
    const char* name;
    std::string text, same;
    int32_t lineHeight = 20;
    int32_t height = 60;
  };
  std::vector<Case> cases = {
      {"CR LF ends a line as LF does", "Ab\r\nCd\r\n", "Ab\nCd\n"},
      {"empty CR LF lines", "\r\n\r\nAb", "\n\nAb"},
      {"a tab is one space", "a\tb\t\tc", "a b  c"},
      {"a NUL ends what is drawn", "Ab\0Cd"s, "Ab"},
      {"a NUL ends only its own line", "Ab\0Cd\nEf"s, "Ab\nEf"},
      {"a line that starts with NUL still counts", "\0Ab\nCd"s, "\nCd"},
      {"lines wholly below the picture", "Ab\nCd\nEf\nGh\n", "Ab\nCd\n", 20, 30},
      {"line height 0: only the first 60 lines", sixtyLines + "C\n", sixtyLines, 0},
      {"negative line height: later lines rise out of the picture", "H\nBx\nCx\n", "H", -20},
  };
#if !defined(_WIN32)
  // The code page of POSIX systems; Windows decodes with the system's own.
  cases.insert(cases.end(), {
      {"UTF-8 and Windows-1252 e acute", "caf\xC3\xA9", "caf\xE9"},
      {"each line is decoded on its own", "caf\xC3\xA9\ncaf\xE9", "caf\xE9\ncaf\xE9"},
      {"UTF-8 and Windows-1252 euro sign", "\xE2\x82\xAC 5", "\x80 5"},
      // Only the first letters of the long line fit the picture.
      {"a UTF-8 character cut by the 999-byte edge shows as U+FFFD on both sides",
       std::string(kMaxPieceBytes - 2, 'a').append("\xE2\x82\xAC" "bc"),
       std::string(kMaxPieceBytes - 2, 'a').append("yy\xEF\xBF\xBD" "bc")},
  });
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = Draw(c.text, 80, c.height, c.lineHeight);
    const Picture picture = Decode(file, 80, c.height);
    EXPECT_TRUE(picture.RowsHaveInk(0, c.height)) << "something is drawn";
    EXPECT_EQ(file, Draw(c.same, 80, c.height, c.lineHeight));
  }
}

TEST_F(TextToBmp, NonAsciiLettersDrawTheirOwnGlyphs) {
  const Bytes acute = Draw("\xE9", 30, 30, 20);
  EXPECT_TRUE(Decode(acute, 30, 30).RowsHaveInk(1, 21));
  EXPECT_NE(acute, Draw("e", 30, 30, 20));
  EXPECT_NE(acute, Draw("\xE4\xB8\x80", 30, 30, 20)) << "not the missing-glyph shape";
}

TEST_F(TextToBmp, AmpersandsDrawAsThemselves) {
  // Not as a shortcut marker, which would hide itself and underline the next
  // letter ("&&" drawing one ampersand).
  EXPECT_TRUE(DrawPicture("&", 30, 30, 20).RowsHaveInk(1, 21));
  EXPECT_NE(Draw("&&", 40, 30, 20), Draw("&", 40, 30, 20));
}

TEST_F(TextToBmp, LineHeightZeroDrawsEveryLineInTheFirstCell) {
  // A line height of 0 gives the default cell, 16 pixels high.
  const Picture picture = DrawPicture("A\nB\nC", 40, 60, 0);
  EXPECT_TRUE(picture.RowsHaveInk(1, 17));
  EXPECT_FALSE(picture.RowsHaveInk(17, 60));
  EXPECT_FALSE(picture.RowHasInk(0));
  // Each line's cell is painted white before it is drawn, so the 60th line
  // is the one that shows.
  EXPECT_NE(Draw(Repeat("A\n", kMaxLines - 1) + "B\n", 40, 30, 0), Draw(Repeat("A\n", kMaxLines), 40, 30, 0));
}

TEST_F(TextToBmp, NegativeLineHeightIsTheEmHeight) {
  // The em is smaller than the cell, which also holds the ascent and descent
  // beyond it: the same number as an em height draws larger letters.
  const Picture em = DrawPicture("H", 60, 60, -40);
  const Picture cell = DrawPicture("H", 60, 60, 40);
  EXPECT_FALSE(em.RowHasInk(0));
  EXPECT_GT(em.InkHeight(), cell.InkHeight());
  EXPECT_GT(cell.InkHeight(), 0);
}

TEST_F(TextToBmp, TheFirstLineStartsAtRowOneAndColumnOne) {
  // A capital A acute (in Windows-1252, and so in every code page the tests
  // run on) reaches from its origin up to its cell's top row.
  const Picture picture = DrawPicture(Repeat("\xC1\n", 3), 40, 70, 20);
  for (const int32_t top : {1, 21, 41}) EXPECT_TRUE(picture.RowHasInk(top)) << top;
  EXPECT_TRUE(picture.ColumnHasInk(1));
  ExpectLines(picture, 20, {true, true, true});
}

TEST_F(TextToBmp, ALineShowsWhereverItsCellMeetsThePicture) {
  // The second line of each text, the first being empty. A capital A acute
  // reaches its cell's top row, a g below its baseline. With a negative line
  // height the second line's cell, an em and more high, starts above the
  // picture and ends inside it.
  struct Case {
    const char* name;
    std::string text;
    int32_t height, lineHeight;
    int32_t inkTop, inkBottom;  // rows [inkTop, inkBottom) hold ink; none at all when empty
  };
  const Case cases[] = {
      {"its top is the last row", "\n\xC1", 22, 20, 21, 22},
      {"its top is the bottom edge", "\n\xC1", 21, 20, 0, 0},
      {"it rises above the top edge, its descender reaching in", "\ng", 20, -10, 0, 2},
      {"it rises into a picture one row high, below the first line's top", "\ng", 1, -10, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture picture = DrawPicture(c.text, 40, c.height, c.lineHeight);
    if (c.inkTop == c.inkBottom) {
      EXPECT_EQ(picture.InkHeight(), 0);
    } else {
      EXPECT_TRUE(picture.RowsHaveInk(c.inkTop, c.inkBottom));
    }
  }
}

TEST_F(TextToBmp, LinesAreCutAtThePicturesEdges) {
  // Widths of every padding length: rows of 3k pixel bytes padded by 0 to 3.
  // The third line's cell starts 4 rows above the bottom edge.
  for (const int32_t width : {49, 50, 51, 52}) {
    SCOPED_TRACE(width);
    const Picture picture = DrawPicture(std::string(200, 'W') + "\nW\n\xC1\nW\n", width, 45, 20);
    EXPECT_TRUE(picture.ColumnHasInk(width - 1)) << "ink up to the last column";
    EXPECT_TRUE(picture.RowHasInk(44)) << "ink down to the last row";
    ExpectLines(picture, 20, {true, true, true});
  }
}

TEST_F(TextToBmp, TextWithoutInkGivesAWhitePicture) {
  for (const std::string& text : {""s, "\n\n\r\n"s, "  \t \n"s, "\0abc"s}) {
    for (const int32_t width : {1, 2, 3, 4, 5}) {
      SCOPED_TRACE(testing::Message() << "width " << width << ", text of " << text.size() << " bytes");
      Bytes expected(kHeaderBytes + Stride(width) * 3, 0xFF);
      const Bytes headers = ExpectedHeaders(width, 3);
      std::copy(headers.begin(), headers.end(), expected.begin());
      EXPECT_EQ(Draw(text, width, 3, 20), expected);
    }
  }
}

TEST_F(TextToBmp, WithoutTextOrPixelsNoFileIsWrittenAndAnOldOneStays) {
  const std::string previous = "previous content";
  WriteBytes(dir_ / "text.txt", "Ab\n");
  struct Case {
    const char* name;
    fs::path text;
    int32_t width, height;
  };
  const Case cases[] = {
      {"missing text file", dir_ / "missing.txt", 20, 20},
      {"text in a missing folder", dir_ / "missing" / "text.txt", 20, 20},
      {"a folder as the text file", dir_, 20, 20},
      {"empty text path", "", 20, 20},
      {"width 0", dir_ / "text.txt", 0, 20},
      {"height 0", dir_ / "text.txt", 20, 0},
      {"negative width", dir_ / "text.txt", -5, 20},
      {"negative height", dir_ / "text.txt", 20, -5},
      {"both the least", dir_ / "text.txt", INT32_MIN, INT32_MIN},
      {"too large for the file's size fields", dir_ / "text.txt", INT32_MAX, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir_ / "old.bmp", previous);
    EXPECT_EQ(Convert(dir_ / "old.bmp", c.text, c.height, c.width, 20), kResult);
    const Bytes old = ReadBytes(dir_ / "old.bmp");
    EXPECT_EQ(std::string(old.begin(), old.end()), previous);
    EXPECT_EQ(Convert(dir_ / "new.bmp", c.text, c.height, c.width, 20), kResult);
    EXPECT_FALSE(fs::exists(dir_ / "new.bmp"));
  }
  EXPECT_EQ(Text2BMP(nullptr, nullptr, 10, 10, 10), kResult);
}

// Just under 4 GiB of pixels fits the file's 32-bit size fields but not a
// 32-bit address space: there the memory cannot be had, so no file is written
// and an old one stays. A 64-bit process has the memory and saves it all,
// which is too much to do in a test.
TEST_F(TextToBmp, APictureBeyondA32BitAddressSpaceWritesNoFile) {
  if (sizeof(void*) > 4) GTEST_SKIP() << "a 64-bit process can have the memory";
  constexpr int32_t kWidth = 37000, kHeight = 38600;  // 4,284,600,000 bytes of pixels
  const std::string previous = "previous content";
  WriteBytes(dir_ / "text.txt", "Ab\n");
  WriteBytes(dir_ / "old.bmp", previous);
  EXPECT_EQ(Convert(dir_ / "old.bmp", dir_ / "text.txt", kHeight, kWidth, 20), kResult);
  const Bytes old = ReadBytes(dir_ / "old.bmp");
  EXPECT_EQ(std::string(old.begin(), old.end()), previous);
}

TEST_F(TextToBmp, AnUnopenablePictureFileIsSkipped) {
  WriteBytes(dir_ / "text.txt", "Ab\n");
  fs::create_directories(dir_ / "folder");
  for (const fs::path& bmp : {dir_ / "missing" / "out.bmp", dir_ / "folder", fs::path()}) {
    SCOPED_TRACE(bmp);
    EXPECT_EQ(Convert(bmp, dir_ / "text.txt", 20, 20, 20), kResult);
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
}

TEST_F(TextToBmp, ThePictureMayReplaceItsOwnTextFile) {
  const Bytes expected = Draw("Ab\nCd\n", 40, 45, 20);
  ASSERT_FALSE(expected.empty());
  WriteBytes(dir_ / "both", "Ab\nCd\n");
  EXPECT_EQ(Convert(dir_ / "both", dir_ / "both", 45, 40, 20), kResult);
  EXPECT_EQ(ReadBytes(dir_ / "both"), expected);
}

TEST_F(TextToBmp, ParallelCallsGiveTheFilesOfSerialCalls) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 10;
  struct Job {
    fs::path text, serial, parallel;
    int32_t width, height, lineHeight;
  };
  std::vector<Job> jobs;
  for (int i = 0; i < kThreads; ++i) {
    const std::string name = std::to_string(i);
    Job job{dir_ / (name + ".txt"), dir_ / (name + "-serial.bmp"), dir_ / (name + "-parallel.bmp"),
            90 + 7 * i, 60 + 5 * i, 10 + 2 * i - (i == 3 ? 30 : 0)};
    WriteBytes(job.text, NumberedLines(3 + i) + "line " + name + " caf\xC3\xA9\t\xE4\xB8\x80\n");
    jobs.push_back(job);
  }
  // The parallel calls come first, so that in a process of their own they
  // also race for the first font lookup.
  std::vector<std::thread> threads;
  for (const Job& job : jobs) {
    threads.emplace_back([&job] {
      for (int round = 0; round < kRounds; ++round) {
        Convert(job.parallel, job.text, job.height, job.width, job.lineHeight);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.text);
    Convert(job.serial, job.text, job.height, job.width, job.lineHeight);
    const Bytes serial = ReadBytes(job.serial);
    EXPECT_TRUE(Decode(serial, job.width, job.height).RowsHaveInk(0, job.height));
    EXPECT_EQ(ReadBytes(job.parallel), serial);
  }
}

}  // namespace
