/*
 * Checks how bytes become UTF-16: text that is valid UTF-8 as a whole is read as UTF-8, and
 * otherwise each byte is read as Windows-1252. The piecewise test feeds one decoder several pieces
 * in order, because what a cut sequence still lacks carries over to the next call. The last test
 * sweeps byte combinations to confirm the size bound on which the output buffers of the others
 * rest.
 */
#include "common/ansi_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvorn {
namespace {

// One unit per byte is room enough, and the returned count trims the rest: the five bytes of
// "caf\xC3\xA9" end as four units.
std::u16string Decode(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  out.resize(AnsiToUtf16(bytes, out));
  return out;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::u16string expected;
};

TEST(AnsiToUtf16, DecodesUtf8WhenValidElseWindows1252) {
  // In the fallback each byte maps on its own: ED A0 80 becomes U+00ED, U+00A0 and U+20AC, as 0x80
  // is the euro sign in Windows-1252.
  const DecodeCase cases[] = {
      {"ascii", "Canon EOS", u"Canon EOS"},
      {"empty", "", u""},
      {"utf8 two-byte", "caf\xC3\xA9", u"caf\u00E9"},
      {"utf8 three-byte", "\xE2\x82\xAC", u"\u20AC"},
      {"utf8 four-byte becomes a pair", "\xF0\x9F\x93\xB7", u"\U0001F4F7"},
      {"lone latin-1 byte", "caf\xE9", u"caf\u00E9"},
      {"1252 euro", "\x80", u"\u20AC"},
      {"1252 quotes", "\x93x\x94", u"\u201Cx\u201D"},
      {"undefined 1252 bytes keep their value", "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
      {"one bad byte makes the whole text 1252", "\xC3\xA9\xFF", u"\u00C3\u00A9\u00FF"},
      {"overlong form is not UTF-8", "\xC0\xAF", u"\u00C0\u00AF"},
      {"surrogate code point is not UTF-8", "\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},
      {"above U+10FFFF is not UTF-8", "\xF4\x90\x80\x80", u"\u00F4\u0090\u20AC\u20AC"},
      {"truncated sequence", "ab\xE2\x82", u"ab\u00E2\u201A"},
      {"control bytes pass", "a\nb\tc", u"a\nb\tc"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.bytes), c.expected);
  }
}

// Each row cuts one text into pieces; `goesOn` marks a piece after which the
// text goes on.
TEST(AnsiPieceDecoder, ASequenceSplitByACutShowsAsOneReplacementPerByte) {
  struct Piece {
    std::string bytes;
    bool goesOn;
    std::u16string expected;
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
  };
  // Bytes owed to a cut sequence become U+FFFD only when the rest of their piece is valid UTF-8:
  // after E2, the piece 82 AC "cd" gives two replacements and "cd", while 82 AC FF turns wholly
  // into Windows-1252.
  const Case cases[] = {
      {"euro sign cut after its first byte",
       {{"ab\xE2", true, u"ab\uFFFD"}, {"\x82\xAC" "cd", false, u"\uFFFD\uFFFD" u"cd"}}},
      {"euro sign cut after its second byte",
       {{"\xC3\xA9\xE2\x82", true, u"\u00E9\uFFFD\uFFFD"}, {"\xAC", false, u"\uFFFD"}}},
      {"four-byte sequence cut in three pieces",
       {{"\xF0\x9F", true, u"\uFFFD\uFFFD"}, {"\x93", true, u"\uFFFD"}, {"\xB7!", false, u"\uFFFD!"}}},
      {"a field cut at its end, with nothing after it", {{"Kamera \xE6\x97", true, u"Kamera \uFFFD\uFFFD"}}},
      {"a text that ends there is not cut: Windows-1252", {{"caf\xE9", false, u"caf\u00E9"}}},
      {"a cut that splits no sequence changes nothing",
       {{"caf\xC3\xA9", true, u"caf\u00E9"}, {"\x80 euro", false, u"\u20AC euro"}}},
      {"an invalid start is no sequence: Windows-1252", {{"ab\xED\xA0", true, u"ab\u00ED\u00A0"}}},
      {"the rest of the piece still decides",
       {{"\xE2", true, u"\uFFFD"}, {"\x82\xAC\xFF", false, u"\u201A\u00AC\u00FF"}}},
      {"a text that ends owes nothing to the next one",
       {{"ab\xE2", true, u"ab\uFFFD"}, {"\x82", false, u"\uFFFD"},
        {"\xA9" "caf\xC3\xA9", false, u"\u00A9" u"caf\u00C3\u00A9"}}},
      {"only the bytes the cut sequence lacks finish it",
       {{"\xC3", true, u"\uFFFD"}, {"\xA9\xA9", false, u"\u00A9\u00A9"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One decoder serves all pieces of a case, and a new one starts each case, so no unfinished
    // sequence leaks into the next.
    AnsiPieceDecoder decoder;
    for (const Piece& piece : c.pieces) {
      std::u16string out(piece.bytes.size(), u'\0');
      out.resize(decoder.Decode(piece.bytes, piece.goesOn, out));
      EXPECT_EQ(out, piece.expected);
    }
  }
}

TEST(AnsiToUtf16, NeverTakesMoreUnitsThanBytes) {
  // Every byte value, alone and after a lead byte, decodes within its own length.
  for (int a = 0; a < 256; ++a) {
    // Steps of 17 give 16 second bytes from 0x00 to 0xFF; with the trailing 0xBF pair, F0 99 BF BF
    // forms a four-byte sequence of two units.
    for (int b = 0; b < 256; b += 17) {
      const std::string bytes{static_cast<char>(a), static_cast<char>(b), '\xBF', '\xBF'};
      EXPECT_LE(Decode(bytes).size(), bytes.size());
    }
  }
}

}  // namespace
}  // namespace halvorn
