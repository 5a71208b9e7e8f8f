/*
 * Checks that a null string argument reads as empty, and that a UTF-16 path becomes a UTF-8 file
 * name or is refused.
 */
#include "common/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace halvorn {
namespace {

TEST(Utf16Argument, NullIsEmpty) {
  EXPECT_TRUE(Utf16Argument(nullptr).empty());
  EXPECT_EQ(Utf16Argument(u"x.jpg"), u"x.jpg");
}

TEST(NativeFileName, IsTheUtf8NameOrNothing) {
  EXPECT_EQ(NativeFileName(u"b\u00E4r/\u65E5\u672C \U0001F4F7.jpg"),
            "b\xC3\xA4r/\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7.jpg");
  // Refused rather than replaced by U+FFFD as in EncodeUtf8, since a replaced name could lead to a
  // different file.
  EXPECT_EQ(NativeFileName(std::u16string{u'a', char16_t{0xD800}}), std::nullopt) << "unpaired high surrogate";
  EXPECT_EQ(NativeFileName(std::u16string{char16_t{0xDC00}, u'a'}), std::nullopt) << "unpaired low surrogate";
  EXPECT_EQ(NativeFileName(std::u16string(5000, u'x')), std::string(5000, 'x')) << "no length limit of its own";
  EXPECT_EQ(NativeFileName(u""), "");
}

}  // namespace
}  // namespace halvorn
