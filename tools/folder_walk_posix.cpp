// The folder walk on POSIX systems, through open folder descriptors.
#include <sys/stat.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "tools/file_checks.h"
#include "tools/folder_walk.h"
#include "tools/messages.h"

namespace halvorn::cli {
namespace {

// The most folders held open at once. A deeper walk closes the shallowest
// and opens it again through ".." on its way back, so that no tree can use
// up the process's descriptors.
constexpr size_t kMaxOpenFolders = 32;

// Whatever took a folder's name since it was listed is opened without
// waiting on it.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// An open descriptor, closed with its owner.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  Descriptor(Descriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(descriptor_, other.descriptor_);
    return *this;
  }
  ~Descriptor() { Close(); }

  int Get() const { return descriptor_; }
  bool IsOpen() const { return descriptor_ >= 0; }
  void Close() {
    if (IsOpen()) ::close(std::exchange(descriptor_, -1));
  }

 private:
  int descriptor_ = -1;
};

struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

// A folder on the way down from the one named to the one being walked.
struct Level {
  Descriptor folder;  // closed while deeper levels hold the open ones
  Identity identity;
  size_t pathSize;             // its path is the walk's path cut to this size
  FolderEntries entries;       // by name
  size_t next = 0;             // the entry to take next
};

// A link with a JPEG name is taken unless it leads to something other than
// a regular file; one whose target cannot be looked up is taken too, so that
// reading it tells why.
bool MayLeadToRegularFile(int folder, const char* name) {
  struct stat status;
  return ::fstatat(folder, name, &status, 0) != 0 || S_ISREG(status.st_mode);
}

// Walks without recursion on the stack, so that no depth of folders can
// overflow it. `path_` is the deepest level's path, with the entry at hand
// appended while it is taken.
class Walk {
 public:
  Walk(bool recursive, const FileVisitor& visit, WalkResult& result)
      : recursive_(recursive), visit_(visit), result_(result) {}

  void Run(const std::string& folder) {
    path_ = folder;
    // The folder named is taken through a link too.
    Enter(::open(folder.c_str(), kFolderFlags));
    while (!levels_.empty() && !result_.stopped) Step();
  }

 private:
  void Step() {
    Level& level = levels_.back();
    if (level.next == level.entries.Size()) {
      Leave();
    } else {
      const size_t entry = level.next++;
      const std::string_view name = level.entries.Name(entry);
      AppendName(name);
      if (level.entries.IsFolder(entry)) {
        Enter(::openat(level.folder.Get(), name.data(), kFolderFlags | O_NOFOLLOW));
      } else {
        Visit(level, name);
      }
    }
    if (!levels_.empty()) path_.resize(levels_.back().pathSize);
  }

  void AppendName(std::string_view name) {
    if (!path_.ends_with('/')) path_ += '/';
    path_ += name;
  }

  // Lists the folder at `path_`, just opened as `descriptor`, as the deepest
  // level.
  void Enter(int descriptor) {
    Descriptor folder(descriptor);
    struct stat status;
    if (!folder.IsOpen() || ::fstat(folder.Get(), &status) != 0) return Unreadable(errno);
    const Identity identity = IdentityOf(status);
    for (const Level& ancestor : levels_) {
      if (ancestor.identity == identity) {
        return Unreadable("it loops back to " + Quoted(path_.substr(0, ancestor.pathSize)));
      }
    }
    levels_.push_back({std::move(folder), identity, path_.size(), {}, 0});
    // What was listed before an error is still walked.
    if (const int error = List(levels_.back()); error != 0) Unreadable(error);
    if (levels_.size() - firstOpen_ > kMaxOpenFolders) levels_[firstOpen_++].folder.Close();
  }

  // Done with the deepest level. Its parent, when closed, is opened again
  // through "..", which must still lead to the same folder.
  void Leave() {
    const size_t depth = levels_.size();
    if (depth > 1 && firstOpen_ == depth - 1) {
      if (const std::optional<std::string> failure = Reopen(levels_[depth - 2], levels_.back().folder)) {
        return Abandon(*failure);
      }
      firstOpen_ = depth - 2;
    }
    levels_.pop_back();
  }

  // Why `parent` cannot be opened again from `child`, or nothing once it is.
  static std::optional<std::string> Reopen(Level& parent, const Descriptor& child) {
    Descriptor folder(::openat(child.Get(), "..", kFolderFlags | O_NOFOLLOW));
    struct stat status;
    if (!folder.IsOpen() || ::fstat(folder.Get(), &status) != 0) return std::strerror(errno);
    if (IdentityOf(status) != parent.identity) return "a subfolder moved out of it while it was walked";
    parent.folder = std::move(folder);
    return std::nullopt;
  }

  // Every level above the deepest is closed, and cannot be reached again:
  // each with entries left is told, for those are not read.
  void Abandon(const std::string& reason) {
    levels_.pop_back();
    for (; !levels_.empty(); levels_.pop_back()) {
      if (levels_.back().next == levels_.back().entries.Size()) continue;
      path_.resize(levels_.back().pathSize);
      Unreadable(reason);
    }
    firstOpen_ = 0;
  }

  // Reads the entries of `level` into it by name; the error that ended the
  // listing, or 0.
  int List(Level& level) {
    const int listed = ::dup(level.folder.Get());
    if (listed < 0) return errno;
    DIR* stream = ::fdopendir(listed);
    if (stream == nullptr) {
      const int error = errno;
      ::close(listed);
      return error;
    }
    int error = 0;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(stream);
      if (entry == nullptr) {
        error = errno;
        break;
      }
      Take(level, *entry);
    }
    ::closedir(stream);
    level.entries.SortByName();
    return error;
  }

  // Keeps a JPEG file or, when recursive, a subfolder. The entry's own type
  // spares a look-up per file; only where the file system leaves it unknown
  // is the entry looked up, itself and not what a link leads to.
  void Take(Level& level, const dirent& entry) {
    const std::string_view name = entry.d_name;
    if (name == "." || name == "..") return;
    unsigned char type = entry.d_type;
    if (type == DT_UNKNOWN) {
      struct stat status;
      if (::fstatat(level.folder.Get(), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // It may be a subfolder or a JPEG file, neither skipped in silence.
        if (recursive_ || IsJpegName(name)) UnreadableEntry(name, errno);
        return;
      }
      type = IFTODT(status.st_mode);
    }
    if (type == DT_DIR) {
      if (recursive_) level.entries.Add(name, true);
    } else if (IsJpegName(name) &&
               (type == DT_REG || (type == DT_LNK && MayLeadToRegularFile(level.folder.Get(), entry.d_name)))) {
      level.entries.Add(name, false);
    }
  }

  void Visit(const Level& level, std::string_view name) {
    ++result_.files;
    if (path_.size() <= kMaxPathBytes) {
      result_.stopped = !visit_(path_, path_);
    } else {
      result_.stopped = !visit_(path_, ThroughDescriptor(level, name));
    }
  }

  // A path too long to open reaches the file through its folder's open
  // descriptor, as the proc file system shows it. Where that does not lead
  // to the folder (no proc file system), the path stays as it is, and the
  // read tells that it is too long.
  std::string ThroughDescriptor(const Level& level, std::string_view name) const {
    const std::string folder = "/proc/self/fd/" + std::to_string(level.folder.Get());
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0 || IdentityOf(status) != level.identity) return path_;
    std::string path = folder + "/";
    return path += name;
  }

  // Tells that the folder or file at `path_` cannot be read, and counts it.
  void Unreadable(const std::string& reason) {
    ReportCannot("read", path_, reason);
    ++result_.unreadable;
  }
  void Unreadable(int error) { Unreadable(std::string(std::strerror(error))); }

  void UnreadableEntry(std::string_view name, int error) {
    const size_t folderSize = path_.size();
    AppendName(name);
    Unreadable(error);
    path_.resize(folderSize);
  }

  bool recursive_;
  const FileVisitor& visit_;
  std::string path_;
  std::vector<Level> levels_;  // from the folder named down to the one walked
  size_t firstOpen_ = 0;       // the levels from this one down are open
  WalkResult& result_;
};

}  // namespace

void WalkFolder(const std::string& folder, bool recursive, const FileVisitor& visit, WalkResult& result) {
  Walk(recursive, visit, result).Run(folder);
}

}  // namespace halvorn::cli
