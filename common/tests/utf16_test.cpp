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

TEST(NativeFileName, IsTheUtf8NameOrNothing) {
  EXPECT_EQ(NativeFileName(u"b\u00E4r/\u65E5\u672C \U0001F4F7.jpg"),
            "b\xC3\xA4r/\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7.jpg");
  EXPECT_EQ(NativeFileName(std::u16string{u'a', char16_t{0xD800}}), std::nullopt) << "unpaired high surrogate";
  EXPECT_EQ(NativeFileName(std::u16string{char16_t{0xDC00}, u'a'}), std::nullopt) << "unpaired low surrogate";
  EXPECT_EQ(NativeFileName(std::u16string(5000, u'x')), std::string(5000, 'x')) << "no length limit of its own";
  EXPECT_EQ(NativeFileName(u""), "");
}

}  // namespace
}  // namespace halvorn
