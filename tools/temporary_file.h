// A file of the CLI's own that lives only while it is needed: it is removed
// when its owner ends, and also when a signal ends the run, so that no
// temporary is ever left behind.
#pragma once

#include <string>

namespace halvorn::cli {

class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { Remove(); }

  // Makes a new empty file, readable and writable by its owner only, from a
  // mkstemp() template ending in "XXXXXX". False, with errno set, when it
  // cannot be made; EILSEQ when the name would not be valid UTF-8.
  bool Create(std::string pattern);

  // The file, while there is one.
  const std::string& Path() const { return path_; }
  bool Exists() const { return !path_.empty(); }

  // Gives the file the name `target`, which it then keeps. False, with errno
  // set, when it cannot be renamed; it stays temporary then.
  bool MoveTo(const std::string& target);

  void Remove();

 private:
  std::string path_;
  int slot_ = -1;  // where the signal handler finds the path
};

// A template for a private file in the system's temporary folder ($TMPDIR,
// else /tmp): "FOLDER/halvorn-WHAT-XXXXXX".
std::string PrivateTemporaryPattern(const char* what);

}  // namespace halvorn::cli
