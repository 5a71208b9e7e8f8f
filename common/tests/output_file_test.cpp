/*
 * Exercises replacing a file through OutputFile on a real disk: create with a declared size,
 * write, commit, then read the folder back. The tests look at both the bytes at the name and the
 * list of names in the folder, so a leftover temporary counts as a failure just as wrong content
 * does. The fixture supplies a scratch folder and one output path, and small helpers read, write
 * and list files without going through the code under test. Cases built on symbolic links,
 * leftover hidden names, unnamed files and racing writers run only outside Windows, where a
 * read-only file gets a test of its own.
 */
#include "common/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "tests/support/scratch_folder.h"

namespace halvorn {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same to callers.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Truncates and rewrites the file itself, with no rename. The temporary stream closes at the end
// of the statement, so the bytes can be read back on the next line.
void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Sorted because a directory iterator promises no order. Names starting with a dot are listed too,
// which is what exposes a forgotten temporary.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A view, not a copy: the string must outlive the span. A literal passed inside a Write call is
// fine, as its temporary string lives until that full statement ends.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class OutputFileTest : public ::testing::Test {
 protected:
  testing_support::ScratchFolder folder_{"halvorn-output-file"};
  // Initialised from folder_, so it must stay declared after it.
  fs::path out_ = folder_.path() / "out.bin";
};

// What a caller may do with an output before Commit, and what stays at the
// name: the new bytes only when all of the declared size was written.
struct Ending {
  const char* name;
  std::string written;
  bool commit;
  // The result expected of Commit, and also which content the name must hold afterwards. Without a
  // commit only the second use applies.
  bool replaced;
};

TEST_F(OutputFileTest, TheOldFileStaysUnlessTheWholeNewOneIsInPlace) {
  const Ending endings[] = {
      {"all written, committed", "new!", true, true},
      {"a byte short, committed", "new", true, false},
      {"a byte over, committed", "new!!", true, false},
      {"all written, dropped before the commit", "new!", false, false},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    // Put back for each row, since the first one leaves "new!" at the name.
    Write(out_, "old");
    {
      // The declared size is 4, so "new" is one byte short and "new!!" one over. The inner block
      // destroys the output before the final checks, which is how the uncommitted row gets
      // dropped.
      std::optional<OutputFile> file = OutputFile::Create(out_.u16string(), 4);
      ASSERT_TRUE(file.has_value());
      EXPECT_EQ(Read(out_), "old") << "the old file changed before the commit";
      // The result is not asserted: a wrong total has to show in Commit, whichever call notices it
      // first.
      file->Write(Bytes(ending.written));
      if (ending.commit) {
        EXPECT_EQ(file->Commit(), ending.replaced);
      }
    }
    EXPECT_EQ(Read(out_), ending.replaced ? ending.written : "old");
    EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{"out.bin"}) << "something was left beside it";
  }
}

TEST_F(OutputFileTest, PiecesWrittenAtOnceLandInTheirOrder) {
  const std::string pieces[] = {"head", "", "er", "body of the file", "", "tail"};
  // 26 is 4 + 0 + 2 for the first call and 16 + 0 + 4 for the second. Empty pieces stand in the
  // middle of both calls and must neither stop the writing nor add to the count.
  std::optional<OutputFile> file = OutputFile::Create(out_.u16string(), 26);
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(file->WritePieces({Bytes(pieces[0]), Bytes(pieces[1]), Bytes(pieces[2])}));
  EXPECT_TRUE(file->WritePieces({Bytes(pieces[3]), Bytes(pieces[4]), Bytes(pieces[5])}));
  EXPECT_TRUE(file->Commit());
  EXPECT_EQ(Read(out_), "header" "body of the file" "tail");
}

TEST_F(OutputFileTest, MakesAMissingFileAndRefusesWhatIsNotARegularFile) {
  std::optional<OutputFile> made = OutputFile::Create(out_.u16string(), 3);
  ASSERT_TRUE(made.has_value());
  made->Write(Bytes("new"));
  EXPECT_TRUE(made->Commit());
  EXPECT_EQ(Read(out_), "new");

  fs::create_directory(folder_.path() / "folder");
  EXPECT_FALSE(OutputFile::Create((folder_.path() / "folder").u16string(), 3).has_value());
  EXPECT_FALSE(OutputFile::Create((folder_.path() / "missing" / "out.bin").u16string(), 3).has_value());
  // A refusal must not leave a temporary inside the folder that was named as the output.
  EXPECT_TRUE(fs::is_empty(folder_.path() / "folder"));
}

TEST_F(OutputFileTest, NeverReplacesTheInputFile) {
  Write(out_, "input");
  const std::optional<File> input = File::OpenForReading(out_.u16string());
  ASSERT_TRUE(input.has_value());
  // The input stays open here, and its handle is what the output's file is compared with.
  EXPECT_FALSE(OutputFile::Create(out_.u16string(), 3, &*input).has_value());
  EXPECT_EQ(Read(out_), "input");
}

TEST_F(OutputFileTest, AnotherHardLinkKeepsTheOldContent) {
  Write(out_, "old");
  // Both names now lead to one file, so writing into it in place would change other.bin as well.
  // Only a new file renamed over out.bin leaves the old content there.
  fs::create_hard_link(out_, folder_.path() / "other.bin");
  std::optional<OutputFile> file = OutputFile::Create(out_.u16string(), 3);
  ASSERT_TRUE(file.has_value());
  file->Write(Bytes("new"));
  ASSERT_TRUE(file->Commit());
  EXPECT_EQ(Read(out_), "new");
  EXPECT_EQ(Read(folder_.path() / "other.bin"), "old");
}

#if !defined(_WIN32)
TEST_F(OutputFileTest, ALinkStaysALinkAndItsTargetIsReplacedWithItsMode) {
  fs::create_directory(folder_.path() / "real");
  const fs::path target = folder_.path() / "real" / "target.bin";
  Write(target, "old");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The relative target is resolved from the link's own folder, so the replacement has to happen
  // inside "real", where leftovers are looked for below.
  fs::create_symlink("real/target.bin", out_);
  std::optional<OutputFile> file = OutputFile::Create(out_.u16string(), 3);
  ASSERT_TRUE(file.has_value());
  file->Write(Bytes("new"));
  ASSERT_TRUE(file->Commit());
  EXPECT_TRUE(fs::is_symlink(out_));
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Names(folder_.path() / "real"), std::vector<std::string>{"target.bin"});
}

TEST_F(OutputFileTest, ALinkToNothingIsRefused) {
  fs::create_symlink("missing.bin", out_);
  EXPECT_FALSE(OutputFile::Create(out_.u16string(), 3).has_value());
  // Opening the link to create a file would have made missing.bin, so its absence is checked too.
  EXPECT_FALSE(fs::exists(folder_.path() / "missing.bin"));
}

// A kill between linking the new file in and the rename leaves the hidden
// name: the next output for the same name takes it back. One that another
// writer holds this instant is left to it.
TEST_F(OutputFileTest, TheHiddenNameAKillLeftIsTakenBack) {
  Write(out_, "old");
  // Written a minute ago: a writer holds the hidden name only for an instant.
  Write(folder_.path() / ".out.bin.new", "left by a kill");
  fs::last_write_time(folder_.path() / ".out.bin.new", fs::file_time_type::clock::now() - std::chrono::minutes(1));
  std::optional<OutputFile> file = OutputFile::Create(out_.u16string(), 3);
  ASSERT_TRUE(file.has_value());
  file->Write(Bytes("new"));
  ASSERT_TRUE(file->Commit());
  EXPECT_EQ(Read(out_), "new");
  EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{"out.bin"});

  // The same hidden name, but just written, so it counts as in use: the commit must succeed
  // without it and leave its content alone.
  Write(folder_.path() / ".out.bin.new", "another writer's, this instant");
  std::optional<OutputFile> beside = OutputFile::Create(out_.u16string(), 5);
  ASSERT_TRUE(beside.has_value());
  beside->Write(Bytes("newer"));
  ASSERT_TRUE(beside->Commit());
  EXPECT_EQ(Read(out_), "newer");
  EXPECT_EQ(Read(folder_.path() / ".out.bin.new"), "another writer's, this instant");
}

// A file without a name, as a descriptor's /proc entry leads to it, has no
// name to replace: it is written in place.
TEST_F(OutputFileTest, AFileWithoutANameIsWrittenInPlace) {
  // O_TMPFILE makes a file with no directory entry. Not every file system supports it, hence the
  // skip.
  const int descriptor = ::open(folder_.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (descriptor < 0) GTEST_SKIP() << "no O_TMPFILE here";
  const std::string viaProc = "/proc/self/fd/" + std::to_string(descriptor);
  std::optional<OutputFile> file = OutputFile::CreateNative(viaProc.c_str(), 3);
  ASSERT_TRUE(file.has_value());
  file->Write(Bytes("new"));
  EXPECT_TRUE(file->Commit());
  // One byte more than was written: pread returning 3 proves the file's length, and the zero left
  // in the fourth byte ends the string for the comparison.
  char bytes[4] = {};
  EXPECT_EQ(::pread(descriptor, bytes, sizeof bytes, 0), 3);
  EXPECT_STREQ(bytes, "new");
  EXPECT_TRUE(fs::is_empty(folder_.path()));
  ::close(descriptor);
}

// Writers replacing one name over and over, in threads of one process as in
// processes: the name always holds one whole output. A name looked at while
// another writer renames over it can show the old file with no link left,
// and its number can pass at once to the next new file.
TEST_F(OutputFileTest, WritersReplacingOneNameNeverLeaveItInPart) {
  constexpr int kCommitsPerWriter = 2000;
  // Different texts of equal length, so that a cut, mixed or empty file matches neither.
  const std::string contents[] = {"first", "other"};
  Write(out_, contents[0]);
  // Set to 2 before any thread starts, so the reader cannot see zero and stop before the writers
  // have begun.
  std::atomic<int> writing{2};
  std::atomic<int> failed{0};
  auto writer = [&](const std::string& content) {
    for (int commit = 0; commit < kCommitsPerWriter; ++commit) {
      std::optional<OutputFile> file = OutputFile::Create(out_.u16string(), content.size());
      // Failures are only counted here and asserted after the joins. The short circuit keeps a
      // missing output from being used.
      if (!file || !file->Write(Bytes(content)) || !file->Commit()) ++failed;
    }
    --writing;
  };
  // Written by the reader thread alone and read here after its join, so it needs no lock.
  std::string seen;
  std::thread reader([&] {
    while (writing > 0 && seen.empty()) {
      const std::string content = Read(out_);
      // An empty read is stored as "(empty)", since an empty `seen` means that nothing wrong was
      // found and would keep the loop going.
      if (content != contents[0] && content != contents[1]) seen = content.empty() ? "(empty)" : content;
    }
  });
  std::thread first(writer, contents[0]);
  std::thread second(writer, contents[1]);
  first.join();
  second.join();
  reader.join();
  EXPECT_EQ(seen, "");
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{"out.bin"});
}

TEST_F(OutputFileTest, AFileThatMayNotBeWrittenIsNotReplaced) {
  // Permission bits do not stop root from writing, so the refusal could not be seen.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  Write(out_, "old");
  fs::permissions(out_, fs::perms::owner_read);
  EXPECT_FALSE(OutputFile::Create(out_.u16string(), 3).has_value());
  EXPECT_EQ(Read(out_), "old");
}
#else
TEST_F(OutputFileTest, AReadOnlyFileIsNotReplaced) {
  Write(out_, "old");
  // Without a write permission the file gets the read-only attribute on Windows, which is what
  // Create refuses.
  fs::permissions(out_, fs::perms::owner_read);
  EXPECT_FALSE(OutputFile::Create(out_.u16string(), 3).has_value());
  EXPECT_EQ(Read(out_), "old");
  // Windows can refuse to delete a read-only file, so the attribute is cleared before the scratch
  // folder goes.
  fs::permissions(out_, fs::perms::owner_all);
}
#endif

}  // namespace
}  // namespace halvorn
