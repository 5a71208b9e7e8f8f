// The progress of a batch, as one line on standard error that is redrawn in
// place: files done, of how many when that is known, and files a second. It
// appears only once the batch has run for half a second, only on a terminal,
// and is erased when the batch ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace halvorn::cli {

class Progress {
 public:
  // Shown only when `wanted` and standard error is a terminal.
  explicit Progress(bool wanted);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();

  // How many files the batch has, once that is known.
  void SetTotal(size_t total) { total_ = total; }

  void FileDone();

  // Before output to standard output: on the same terminal, the line would
  // be written over, so it is erased until the next redraw.
  void BeforeOutput() const;

 private:
  using Clock = std::chrono::steady_clock;

  bool shown_;
  bool outputOnTerminal_;
  std::optional<size_t> total_;
  size_t done_ = 0;
  Clock::time_point start_;
  Clock::time_point nextDraw_;
};

}  // namespace halvorn::cli
