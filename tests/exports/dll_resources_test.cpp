// Each DLL as the system sees it: exactly its one export by name in the export
// table, and a version resource with the project's version and the library's
// description.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row per DLL and the parameter of each DllResources test. exportName also becomes the suffix
// of the test's name, so it must be unique and hold just letters, digits and underscores.
struct Library {
  const char* file;
  const char* exportName;
  const wchar_t* description;
};

const Library kLibraries[] = {
    {"HalvornEXIFInfo.dll", "EXIFInfo", L"HalvornEXIFInfo DLL"},
    {"HalvornTextBMP.dll", "Text2BMP", L"HalvornTextBMP DLL"},
    {"HalvornIMGIMG.dll", "BMPImage", L"HalvornIMGIMG DLL"},
};

// The names in a loaded module's export table.
std::vector<std::string> ExportedNames(HMODULE module, DWORD& functionCount) {
  // A module handle is the address the image is mapped at, and the offsets in its headers count
  // from there. This works on a loaded module, not on the bytes of a DLL file.
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  functionCount = 0;
  if (directory.Size == 0) return {};
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  // This count includes exports that have an ordinal but no name, which the name list would miss,
  // so the caller checks both.
  functionCount = exports->NumberOfFunctions;
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  std::vector<std::string> result;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) result.emplace_back(reinterpret_cast<const char*>(base + names[i]));
  return result;
}

std::wstring StringValue(const std::vector<uint8_t>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  // The key selects the string table of language 0409 and code page 04B0, in hexadecimal; a string
  // stored under another table comes back as "(none)".
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return L"(none)";
  return static_cast<const wchar_t*>(value);
}

class DllResources : public testing::TestWithParam<Library> {};

TEST_P(DllResources, ExportsOnlyItsFunctionByName) {
  HMODULE module = LoadLibraryA(GetParam().file);
  ASSERT_NE(module, nullptr) << GetLastError();
  DWORD functionCount = 0;
  // Comparing whole lists makes an extra name fail as well as a missing or decorated one.
  EXPECT_EQ(ExportedNames(module, functionCount), std::vector<std::string>{GetParam().exportName});
  EXPECT_EQ(functionCount, 1u);
  EXPECT_NE(GetProcAddress(module, GetParam().exportName), nullptr);
}

TEST_P(DllResources, CarriesVersionAndDescription) {
  HMODULE module = LoadLibraryA(GetParam().file);
  ASSERT_NE(module, nullptr) << GetLastError();
  wchar_t path[MAX_PATH];
  // The version calls take a path, so asking the module for its own makes the test read the very
  // file that was loaded.
  ASSERT_NE(GetModuleFileNameW(module, path, MAX_PATH), 0u);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  ASSERT_GT(size, 0u) << "no version resource";
  std::vector<uint8_t> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, info.data()));

  // VerQueryValueW points this into info, which must outlive its use.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Each DWORD packs two 16-bit parts, the higher one first: major 2 and minor 3 would give
  // 0x00020003.
  constexpr DWORD kVersionMS = (HALVORN_VERSION_MAJOR << 16) | HALVORN_VERSION_MINOR;
  constexpr DWORD kVersionLS = (HALVORN_VERSION_PATCH << 16) | HALVORN_VERSION_TWEAK;
  EXPECT_EQ(fixed->dwFileVersionMS, kVersionMS);
  EXPECT_EQ(fixed->dwFileVersionLS, kVersionLS);
  EXPECT_EQ(fixed->dwProductVersionMS, kVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, kVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  EXPECT_EQ(StringValue(info, L"FileDescription"), GetParam().description);
  // The version strings are stored apart from the fixed numbers above, so they are compared
  // separately.
  EXPECT_EQ(StringValue(info, L"FileVersion"), HALVORN_VERSION);
  EXPECT_EQ(StringValue(info, L"ProductVersion"), HALVORN_VERSION);
}

INSTANTIATE_TEST_SUITE_P(EachLibrary, DllResources, testing::ValuesIn(kLibraries),
                         [](const testing::TestParamInfo<Library>& library) {
                           return std::string(library.param.exportName);
                         });

}  // namespace
