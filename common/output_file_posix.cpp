// Outputs on Linux: an O_TMPFILE file in the target's folder, linked in under
// the hidden name and renamed over the target; a named temporary where the
// file system has no O_TMPFILE; the target itself where the folder takes no
// new file.
#include "common/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

#include "common/utf16.h"

namespace halvorn {
namespace {

// The kernel's own bound on the symbolic links met in resolving one name.
constexpr int kMaxLinkSteps = 40;
// A hidden name longer than a file name may be is shortened to this much of
// the target's name, with a hash of the whole name to keep it apart.
constexpr size_t kShortenedNameBytes = 200;
// Tries at a fresh temporary name before giving up.
constexpr int kTemporaryNameTries = 16;
// A file under the hidden name last written longer ago than this was left by
// a writer that ended between the link and the rename.
constexpr time_t kStaleHiddenSeconds = 10;

FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

std::string FolderOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

std::string BaseOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string Beside(const std::string& target, const std::string& base) {
  const size_t slash = target.rfind('/');
  return slash == std::string::npos ? base : target.substr(0, slash + 1) + base;
}

// FNV-1a: a short, stable tag for a long name.
uint64_t NameHash(const std::string& name) {
  uint64_t hash = 0xcbf29ce484222325;
  for (const char byte : name) hash = (hash ^ static_cast<uint8_t>(byte)) * 0x100000001b3;
  return hash;
}

// ".NAME.new" beside NAME: one fixed name per output, so that what a kill
// leaves there is taken back by the next call.
std::string HiddenName(const std::string& target) {
  const std::string base = BaseOf(target);
  std::string hidden = ".";
  if (base.size() + 5 <= NAME_MAX) {
    hidden += base;
  } else {
    char tag[24];
    std::snprintf(tag, sizeof tag, "~%016llx", static_cast<unsigned long long>(NameHash(base)));
    hidden += base.substr(0, kShortenedNameBytes);
    hidden += tag;
  }
  hidden += ".new";
  return Beside(target, hidden);
}

bool FitsSizeLimit(uint64_t size) {
  struct rlimit limit;
  return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || size <= limit.rlim_cur;
}

// The name of the file that `name`, a symbolic link, leads to; nullopt for a
// link to nothing (writing through it could make a file anywhere), a loop, a
// name too long or a link that cannot be read.
std::optional<std::string> LinkTarget(std::string name) {
  for (int step = 0; step < kMaxLinkSteps; ++step) {
    char text[PATH_MAX];
    const ssize_t length = ::readlink(name.c_str(), text, sizeof text);
    if (length <= 0 || static_cast<size_t>(length) == sizeof text) return std::nullopt;
    const std::string link(text, static_cast<size_t>(length));
    name = link.front() == '/' ? link : FolderOf(name) + "/" + link;
    struct stat status;
    if (::lstat(name.c_str(), &status) != 0) return std::nullopt;
    if (!S_ISLNK(status.st_mode)) return name;
  }
  errno = ELOOP;
  return std::nullopt;
}

// The file at a name, as a replacement must know it.
struct Existing {
  std::string target;  // the name to replace: the name itself, or where its links lead
  std::optional<struct stat> status;  // the file there, when there is one
  bool inPlace = false;  // only the file itself can be written: it has no name that leads to it
};

// Nullopt when the name leads to something that is not replaced: a file that
// is not regular, the input file, a file the caller may not write, or a name
// the system refuses.
std::optional<Existing> LookAt(const std::string& name, const File* input) {
  Existing found;
  struct stat status;
  if (::lstat(name.c_str(), &status) != 0) {
    if (errno != ENOENT) return std::nullopt;
    found.target = name;
    return found;
  }
  if (S_ISLNK(status.st_mode)) {
    struct stat linked;
    if (::stat(name.c_str(), &linked) != 0) return std::nullopt;
    // A link the kernel follows elsewhere than its text says (a descriptor's
    // /proc entry) can only be written through.
    std::optional<std::string> target = LinkTarget(name);
    struct stat atTarget;
    if (target && ::lstat(target->c_str(), &atTarget) == 0 && IdentityOf(atTarget) == IdentityOf(linked)) {
      found.target = std::move(*target);
    } else {
      found.target = name;
      found.inPlace = true;
    }
    status = linked;
  } else {
    found.target = name;
  }
  if (!S_ISREG(status.st_mode) || (input != nullptr && input->CouldBe(IdentityOf(status))) ||
      ::faccessat(AT_FDCWD, found.target.c_str(), W_OK, AT_EACCESS) != 0) {
    return std::nullopt;
  }
  // A link count of 0 is no sign of a file without a name: a name looked at
  // while another writer renames over it shows the old file with its last
  // link gone, and that file's number may pass to the next new file at once.
  found.status = status;
  return found;
}

// Keeps what the caller expects of the name: the old file's permission bits,
// and its owner where the process may set it.
void KeepAttributes(int descriptor, const struct stat& old) {
  struct stat now;
  if (::fstat(descriptor, &now) != 0) return;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    [[maybe_unused]] const int owned = ::fchown(descriptor, old.st_uid, old.st_gid);  // kept where allowed
  }
  if ((now.st_mode & 0777) != (old.st_mode & 0777)) ::fchmod(descriptor, old.st_mode & 0777);
}

// Takes the file's space before any byte is written, so that a full file
// system fails the call before it writes much. A file system that cannot
// reserve gets the bytes as they come.
bool Reserve(int descriptor, uint64_t size) {
  if (size < OutputFile::kMinReservedBytes) return true;
  if (size > static_cast<uint64_t>(INT64_MAX)) return false;
  if (::fallocate(descriptor, 0, 0, static_cast<off_t>(size)) == 0) return true;
  return errno != ENOSPC && errno != EDQUOT && errno != EFBIG;
}

// A fresh hidden name beside `target`: ".NAME.XXXXXXXXXXXX".
std::string FreshName(const std::string& target) {
  uint64_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    random = NameHash(target) ^ (static_cast<uint64_t>(::getpid()) << 20) ^ static_cast<uint64_t>(now.tv_nsec);
  }
  char tag[24];
  std::snprintf(tag, sizeof tag, ".%012llx", static_cast<unsigned long long>(random & 0xFFFFFFFFFFFF));
  return Beside(target, "." + BaseOf(target).substr(0, kShortenedNameBytes) + tag);
}

// A new file under a fresh name beside `target`, readable and writable as a
// new file is; -1 with errno set when none can be made.
int MakeTemporary(const std::string& target, std::string& name) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    name = FreshName(target);
    const int descriptor =
        ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  errno = EEXIST;
  return -1;
}

// Whether the error of making a file in a folder says only that the file
// system cannot make it without a name.
bool LacksUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

void RemoveIfIdentity(const std::string& name, int descriptor) {
  struct stat ours;
  struct stat there;
  if (::fstat(descriptor, &ours) == 0 && ::lstat(name.c_str(), &there) == 0 && IdentityOf(ours) == IdentityOf(there)) {
    ::unlink(name.c_str());
  }
}

std::string DescriptorPath(int descriptor) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
  return path;
}

bool Link(int descriptor, const std::string& self, const std::string& name) {
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  // Without /proc, a privileged process can still link the descriptor.
  return errno != EEXIST && ::linkat(descriptor, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Whether the file at `name` was written long enough ago that no writer can
// still be about to rename it: a writer links its file under the hidden name
// right after its last write, and holds the name for an instant.
bool IsStale(const std::string& name) {
  struct stat status;
  timespec now;
  return ::lstat(name.c_str(), &status) == 0 && ::clock_gettime(CLOCK_REALTIME, &now) == 0 &&
         now.tv_sec - status.st_mtim.tv_sec > kStaleHiddenSeconds;
}

// Gives the unnamed file the hidden name, and returns the name it got. A file
// that a kill left under that name is taken back first; while another writer
// holds the name, this one links its file under a name of its own.
std::optional<std::string> LinkIn(int descriptor, const std::string& target) {
  const std::string self = DescriptorPath(descriptor);
  std::string hidden = HiddenName(target);
  if (Link(descriptor, self, hidden)) return hidden;
  if (errno != EEXIST) return std::nullopt;
  if (IsStale(hidden)) {
    ::unlink(hidden.c_str());
    if (Link(descriptor, self, hidden)) return hidden;
    if (errno != EEXIST) return std::nullopt;
  }
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    hidden = FreshName(target);
    if (Link(descriptor, self, hidden)) return hidden;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

bool CloseChecked(int descriptor) {
  // A close can be the first to tell that the data did not reach the file.
  return ::close(descriptor) == 0 || errno == EINTR;
}

}  // namespace

std::optional<OutputFile> OutputFile::Create(std::u16string_view path, uint64_t size, const File* input) noexcept {
  try {
    const std::optional<std::string> name = NativeFileName(path);
    if (!name) return std::nullopt;
    return CreateNative(name->c_str(), size, input);
  } catch (...) {
    return std::nullopt;  // no memory for the name
  }
}

std::optional<OutputFile> OutputFile::CreateNative(const char* path, std::optional<uint64_t> size,
                                                   const File* input) noexcept {
  try {
    if (*path == '\0' || (size && !FitsSizeLimit(*size))) return std::nullopt;
    std::optional<Existing> existing = LookAt(path, input);
    if (!existing) return std::nullopt;
    Way way = Way::kInPlace;
    std::string temporary;
    int descriptor = -1;
    if (!existing->inPlace) {
      way = Way::kUnnamed;
      descriptor = ::open(FolderOf(existing->target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
      if (descriptor < 0 && LacksUnnamedFiles(errno)) {
        way = Way::kTemporary;
        descriptor = MakeTemporary(existing->target, temporary);
      }
      if (descriptor < 0) {
        // A folder that takes no new file, while the old one may be
        // written: the old file is rewritten. Any other failure (no room, no
        // inode left) leaves the old file as it is.
        if (!existing->status || (errno != EACCES && errno != EPERM)) return std::nullopt;
        way = Way::kInPlace;
      } else if (existing->status) {
        KeepAttributes(descriptor, *existing->status);
      }
    }
    if (way == Way::kInPlace) {
      descriptor = ::open(existing->target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      struct stat opened;
      if (descriptor >= 0 && (::fstat(descriptor, &opened) != 0 || IdentityOf(opened) != IdentityOf(*existing->status) ||
                              (opened.st_size != 0 && ::ftruncate(descriptor, 0) != 0))) {
        ::close(descriptor);
        return std::nullopt;
      }
      if (descriptor < 0) return std::nullopt;
    }
    OutputFile file(descriptor, way, std::move(existing->target), std::move(temporary), size);
    if (size && !Reserve(descriptor, *size)) return std::nullopt;  // the new file is discarded
    return file;
  } catch (...) {
    return std::nullopt;  // no memory for a name; a file already made is discarded
  }
}

std::string OutputFile::ProcessPath() const {
  return way_ == Way::kTemporary ? temporary_ : DescriptorPath(Descriptor());
}

bool OutputFile::Write(std::span<const uint8_t> bytes) noexcept {
  while (!failed_ && !bytes.empty()) {
    const ssize_t put = ::write(Descriptor(), bytes.data(), bytes.size());
    if (put > 0) {
      bytes = bytes.subspan(static_cast<size_t>(put));
      written_ += static_cast<uint64_t>(put);
    } else if (put == 0 || errno != EINTR) {
      failed_ = true;
    }
  }
  return !failed_;
}

bool OutputFile::WritePieces(std::initializer_list<std::span<const uint8_t>> pieces) noexcept {
  constexpr size_t kMostPieces = 8;  // far below any system's IOV_MAX
  if (pieces.size() > kMostPieces) {
    for (const std::span<const uint8_t> piece : pieces) Write(piece);
    return !failed_;
  }
  iovec blocks[kMostPieces];
  size_t count = 0;
  for (const std::span<const uint8_t> piece : pieces) {
    if (!piece.empty()) blocks[count++] = {const_cast<uint8_t*>(piece.data()), piece.size()};
  }
  // A short write leaves the rest to the next call, from where it ended.
  for (size_t first = 0; !failed_ && first < count;) {
    const ssize_t put = ::writev(Descriptor(), blocks + first, static_cast<int>(count - first));
    if (put <= 0) {
      if (put == 0 || errno != EINTR) failed_ = true;
      continue;
    }
    written_ += static_cast<uint64_t>(put);
    for (auto left = static_cast<size_t>(put); left > 0;) {
      const size_t taken = std::min(left, blocks[first].iov_len);
      blocks[first].iov_base = static_cast<uint8_t*>(blocks[first].iov_base) + taken;
      blocks[first].iov_len -= taken;
      left -= taken;
      if (blocks[first].iov_len == 0) ++first;
    }
  }
  return !failed_;
}

bool OutputFile::PutInPlace() noexcept {
  const int descriptor = static_cast<int>(std::exchange(handle_, kNoFileHandle));
  switch (way_) {
    case Way::kInPlace:
      return CloseChecked(descriptor);
    case Way::kTemporary:
      if (CloseChecked(descriptor) && ::rename(temporary_.c_str(), target_.c_str()) == 0) return true;
      ::unlink(temporary_.c_str());
      return false;
    case Way::kUnnamed:
      break;
  }
  std::optional<std::string> hidden;
  try {
    hidden = LinkIn(descriptor, target_);
  } catch (...) {
    hidden.reset();  // no memory for the name
  }
  if (!hidden) {
    ::close(descriptor);
    return false;
  }
  if (CloseChecked(descriptor) && ::rename(hidden->c_str(), target_.c_str()) == 0) return true;
  ::unlink(hidden->c_str());
  return false;
}

void OutputFile::Discard() noexcept {
  const int descriptor = static_cast<int>(std::exchange(handle_, kNoFileHandle));
  switch (way_) {
    case Way::kUnnamed:
      break;  // the file goes with its descriptor
    case Way::kTemporary:
      ::unlink(temporary_.c_str());
      break;
    case Way::kInPlace:
      // Emptied, so that no other name of the file is left with part of an
      // output, and removed when it has a name, while still open, so that
      // the identity compared cannot pass to another file.
      [[maybe_unused]] const int emptied = ::ftruncate(descriptor, 0);
      RemoveIfIdentity(target_, descriptor);
      break;
  }
  ::close(descriptor);
}

}  // namespace halvorn
