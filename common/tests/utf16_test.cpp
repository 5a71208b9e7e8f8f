#include "common/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace halvorn {
namespace {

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
  EXPECT_EQ(Encode(std::u16string{u'a', char16_t{0xD800}, u'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(Encode(std::u16string{char16_t{0xDC00}}), "\xEF\xBF\xBD");
  EXPECT_EQ(Encode(std::u16string{char16_t{0xD83D}}), "\xEF\xBF\xBD");
}

TEST(Utf16Argument, NullIsEmpty) {
  EXPECT_TRUE(Utf16Argument(nullptr).empty());
  EXPECT_EQ(Utf16Argument(u"x.jpg"), u"x.jpg");
}

TEST(PathFromUtf16, GivesTheUtf8FileNameOrNothing) {
  const auto path = PathFromUtf16(u"b\u00E4r/\u65E5\u672C.jpg");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->native(), "b\xC3\xA4r/\xE6\x97\xA5\xE6\x9C\xAC.jpg");
  EXPECT_FALSE(PathFromUtf16(std::u16string{u'a', char16_t{0xD800}}).has_value());
}

}  // namespace
}  // namespace halvorn
