#include "common/windows_path.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace halvorn {
namespace {

// What a full path opens as, printable in a failure message.
std::string Shown(const std::optional<std::u16string>& name) {
  if (!name) return "(refused)";
  std::string shown;
  for (char16_t unit : *name) shown += unit < 0x80 ? static_cast<char>(unit) : '#';
  return shown;
}

// A path of `units` units in all: `start`, then folders of 50 units and
// one of 49 to 99, then the leaf.
std::u16string LongPath(std::u16string start, size_t units) {
  const std::u16string leaf = u"\\picture.bmp";
  while (units - start.size() - leaf.size() > 100) start.append(u"\\").append(50, u'f');
  const size_t lastFolderUnits = units - start.size() - leaf.size() - 1;
  start.append(u"\\").append(lastFolderUnits, u'g');
  return start + leaf;
}

TEST(OpenableFullPath, FilesOfDrivesAndSharesOpenAsTheyAre) {
  for (const std::u16string path : {
           u"C:\\photos\\picture.jpg", u"z:\\", u"\\\\server\\share\\picture.jpg", u"\\\\server\\share",
           u"\\\\?\\C:\\photos\\picture.jpg", u"\\\\?\\unc\\server\\share\\picture.jpg",
           // Reserved names count only as the last component, and only whole.
           u"C:\\nul\\picture.jpg", u"C:\\photos\\console", u"C:\\photos\\com10", u"C:\\photos\\nullify.txt",
           u"C:\\photos\\COMA", u"C:\\photos\\file:stream",
           // Pipes are a share's name, not a folder's.
           u"C:\\pipe\\x", u"\\\\server\\pipes\\x", u"\\\\server\\share\\pipe",
       }) {
    EXPECT_EQ(Shown(OpenableFullPath(path)), Shown(path));
  }
}

TEST(OpenableFullPath, RefusesDevicesPipesAndPathsThatAreNotFull) {
  for (const std::u16string_view path : {
           // The device namespace.
           u"\\\\.\\pipe\\x", u"\\\\.\\COM1", u"\\\\.\\C:", u"\\\\.\\", u"\\\\.", u"\\\\?", u"//./pipe/x", u"\\\\?\\",
           u"\\\\?\\GLOBALROOT\\Device\\Null", u"\\\\?\\C:", u"\\\\?\\Volume{1b3b1146-4076-11e1-84aa-806e6f6e6963}\\x",
           u"\\??\\C:\\x", u"/?\?/C:/x", u"\\\\?\\UNC\\", u"\\\\?\\UNC\\server", u"\\\\?\\UNC\\server\\",
           u"\\\\?\\UNC\\\\share\\x", u"\\\\?\\C:/x", u"//?/C:/x",
           // Pipes and mailslots by a share of their name.
           u"\\\\server\\PIPE\\x", u"\\\\?\\UNC\\server\\pipe\\x", u"\\\\server\\mailslot\\x", u"\\\\*\\MailSlot\\x",
           // Shares without a server or a share name.
           u"\\\\server", u"\\\\server\\", u"\\\\\\share\\x",
           // Reserved device names as the last component, in any spelling.
           u"C:\\photos\\nul", u"C:\\photos\\NUL.txt", u"C:\\photos\\com1 ", u"C:\\photos\\Com1.tar.gz",
           u"C:\\photos\\lpt\u00B9", u"C:\\photos\\COM0", u"C:\\photos\\CONOUT$", u"C:\\photos\\conin$.x",
           u"C:\\photos\\aux:stream", u"C:\\photos\\NUL .txt", u"C:\\photos\\prn", u"C:\\photos\\con",
           u"\\\\?\\C:\\photos\\aux", u"\\\\server\\share\\nul", u"nul",
           // Not full paths, as the system never gives them.
           u"", u"photos\\picture.jpg", u"C:picture.jpg", u"\\picture.jpg", u"C:/photos/picture.jpg", u"1:\\x",
       }) {
    EXPECT_EQ(Shown(OpenableFullPath(path)), "(refused)") << Shown(std::u16string(path));
  }
}

// The classic limit counts 260 units with the terminating NUL: a path of 259
// opens as it is, a longer one only in the \\?\ form, of its drive or its
// share.
TEST(OpenableFullPath, APathPastTheClassicLimitTakesTheLongForm) {
  const std::u16string atLimit = LongPath(u"C:", kMaxClassicPathUnits);
  ASSERT_EQ(atLimit.size(), 259u);
  EXPECT_EQ(Shown(OpenableFullPath(atLimit)), Shown(atLimit));

  const std::u16string onDrive = LongPath(u"C:", kMaxClassicPathUnits + 1);
  EXPECT_EQ(Shown(OpenableFullPath(onDrive)), Shown(u"\\\\?\\" + onDrive));

  const std::u16string onShare = LongPath(u"\\\\server\\share", 1000);
  EXPECT_EQ(Shown(OpenableFullPath(onShare)), Shown(u"\\\\?\\UNC\\" + onShare.substr(2)));

  const std::u16string alreadyLong = u"\\\\?\\" + onDrive;
  EXPECT_EQ(Shown(OpenableFullPath(alreadyLong)), Shown(alreadyLong));

  EXPECT_FALSE(OpenableFullPath(LongPath(u"\\\\server\\pipe", 1000)));
  EXPECT_FALSE(OpenableFullPath(LongPath(u"C:", 1000) + u"\\nul.bmp"));
}

#if defined(_WIN32)
// The system's full path first: relative names, . and .., slashes, and the
// reserved names it maps to devices itself.
TEST(SystemPath, OpensTheFullPathOfFilesOnly) {
  const auto shown = [](const std::optional<std::wstring>& name) {
    return Shown(name ? std::optional<std::u16string>(std::u16string(name->begin(), name->end())) : std::nullopt);
  };
  EXPECT_EQ(shown(SystemPath(u"C:\\photos\\..\\picture.jpg")), "C:\\picture.jpg");
  EXPECT_EQ(shown(SystemPath(u"C:/photos/./picture.jpg. ")), "C:\\photos\\picture.jpg");
  const std::u16string longPath = LongPath(u"C:", 400);
  EXPECT_EQ(shown(SystemPath(longPath)), Shown(u"\\\\?\\" + longPath));

  wchar_t current[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, current), 0u);
  const std::wstring inCurrent = std::wstring(current) + L"\\picture.jpg";
  EXPECT_EQ(shown(SystemPath(u"picture.jpg")), shown(inCurrent));

  for (const std::u16string_view path : std::initializer_list<std::u16string_view>{
           u"", std::u16string_view(u"a\0b", 3), u"COM1", u"nul", u"NUL.txt", u"C:\\photos\\COM1 ", u"lpt1:",
           u"CONIN$", u"com\u00B9", u"\\\\.\\pipe\\x", u"//./pipe/x", u"\\\\?\\GLOBALROOT\\Device\\Null",
           u"\\??\\C:\\picture.jpg", u"\\\\?\\C:",
       }) {
    EXPECT_EQ(shown(SystemPath(path)), "(refused)") << Shown(std::u16string(path));
  }
  EXPECT_FALSE(SystemPath(std::u16string(40000, u'a')));
}
#endif

}  // namespace
}  // namespace halvorn
