// What one file gave to standard output and standard error, kept in the
// order it came, to be written once everything before it is. Files read on
// several threads are printed as one thread would print them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace halvorn::cli {

class Progress;

class DeferredOutput {
 public:
  DeferredOutput() = default;
  DeferredOutput(const DeferredOutput&) = delete;
  DeferredOutput& operator=(const DeferredOutput&) = delete;

  // Starts a piece for standard output, after all kept before it, and gives
  // the text to append that piece to.
  std::string& Print();
  // A message, as Report tells it.
  void Tell(std::string_view message);

  bool IsEmpty() const { return pieces_.empty(); }
  // Empties it, keeping its memory for the next file.
  void Clear();
  // Appends what `other` holds, and empties it.
  void TakeFrom(DeferredOutput& other);

  // Writes it all, in order: messages as Report tells them, standard output
  // with its failure told at once.
  void Write(const Progress& progress) const;

 private:
  struct Piece {
    size_t start;  // in bytes_; it runs to the next piece's start
    bool message;
  };

  std::string bytes_;
  std::vector<Piece> pieces_;
};

// While one is alive, what the calling thread would tell with Report goes
// into `output` instead (none: told at once), in order with what it prints.
class MessageCapture {
 public:
  explicit MessageCapture(DeferredOutput* output);
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;
  ~MessageCapture();

  // The capture of the calling thread, or null.
  static DeferredOutput* Current();

 private:
  DeferredOutput* previous_;
};

}  // namespace halvorn::cli
