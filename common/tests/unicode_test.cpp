// UTF-8 and UTF-16 on every platform: encoding with lone surrogates
// replaced, the validity test at each way a sequence can be wrong, and
// surrogate pairs read as one code point.
#include "common/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace halvorn {
namespace {

// Three bytes per unit is the worst case; a pair reserves six and uses four, and the returned
// count trims the rest.
std::string Encode(std::u16string_view text) {
  std::string out(text.size() * kMaxUtf8BytesPerUnit, '\0');
  out.resize(EncodeUtf8(text, out));
  return out;
}

TEST(EncodeUtf8, EncodesEveryWidthAndReplacesLoneSurrogates) {
  EXPECT_EQ(Encode(u"A\r\n"), "A\r\n");
  EXPECT_EQ(Encode(u"\u00E9"), "\xC3\xA9");
  EXPECT_EQ(Encode(u"\u20AC"), "\xE2\x82\xAC");
  EXPECT_EQ(Encode(u"\U0001F4F7"), "\xF0\x9F\x93\xB7");
  // The lone high surrogate is replaced without swallowing the "b" after it.
  EXPECT_EQ(Encode(std::u16string{u'a', char16_t{0xD800}, u'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(Encode(std::u16string{char16_t{0xDC00}}), "\xEF\xBF\xBD");
  EXPECT_EQ(Encode(std::u16string{char16_t{0xD83D}}), "\xEF\xBF\xBD");
}

TEST(IsValidUtf8, RejectsEveryMalformedSequence) {
  struct Case {
    const char* name;
    std::string_view bytes;
    bool valid;
  };
  // The malformed rows fail at different checks: E0 80 AF has a sound shape but decodes to 0x2F,
  // below the 0x800 minimum for three bytes, while F8 is refused at once as no lead byte. F4 8F BF
  // BF and F4 90 80 80 sit on either side of the U+10FFFF limit.
  const Case cases[] = {
      {"empty", "", true},
      {"ASCII", "plain", true},
      {"every width", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xB7", true},
      {"largest code point", "\xF4\x8F\xBF\xBF", true},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"lone continuation", "\x80", false},
      {"cut short", "\xE2\x82", false},
      {"lead byte 0xF8", "\xF8\x88\x80\x80\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.name;
}

// The count is of bytes present, not of those lacking: E2 82 gives 2 although one more byte would
// finish it. ED A0 gives 0 because no third byte could make it valid.
TEST(Utf8CutAtEnd, CountsOnlyABeginningThatCanStillBeValid) {
  EXPECT_EQ(Utf8CutAtEnd("ab\xE2\x82"), 2u);
  EXPECT_EQ(Utf8CutAtEnd("ab\xF0"), 1u);
  EXPECT_EQ(Utf8CutAtEnd("ab\xE2\x82\xAC"), 0u) << "whole";
  EXPECT_EQ(Utf8CutAtEnd("ab\xED\xA0"), 0u) << "a surrogate is no beginning";
  EXPECT_EQ(Utf8CutAtEnd(""), 0u);
}

TEST(NextCodePoint, JoinsPairsAndLeavesLoneSurrogates) {
  // After the pair come a low and then a high surrogate, the wrong order to join. The pair itself
  // gives 0x10000 + (0x3D << 10) + 0xF7 = 0x1F4F7.
  const std::u16string text = {u'a', char16_t{0xD83D}, char16_t{0xDCF7}, char16_t{0xDC00}, char16_t{0xD800}};
  size_t i = 0;
  EXPECT_EQ(NextCodePoint(text, i), U'a');
  EXPECT_EQ(NextCodePoint(text, i), U'\U0001F4F7');
  EXPECT_EQ(i, 3u);
  EXPECT_EQ(NextCodePoint(text, i), char32_t{0xDC00});
  EXPECT_EQ(NextCodePoint(text, i), char32_t{0xD800}) << "a high surrogate at the end";
  EXPECT_EQ(i, text.size());
  // The first three units are "a" and the whole pair, so the cut leaves no surrogate alone.
  EXPECT_FALSE(HasUnpairedSurrogate(text.substr(0, 3)));
  EXPECT_TRUE(HasUnpairedSurrogate(text));
}

}  // namespace
}  // namespace halvorn
