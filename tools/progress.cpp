#include "tools/progress.h"

#include <string>

#include "tools/messages.h"
#include "tools/standard_streams.h"

namespace halvorn::cli {
namespace {

constexpr auto kFirstDrawAfter = std::chrono::milliseconds(500);
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

}  // namespace

Progress::Progress(bool wanted)
    : shown_(wanted && IsTerminal(stderr)),
      outputOnTerminal_(IsTerminal(stdout)),
      start_(Clock::now()),
      nextDraw_(start_ + kFirstDrawAfter) {}

Progress::~Progress() { EraseStatusLine(); }

void Progress::FileDone() {
  ++done_;
  if (!shown_) return;
  const Clock::time_point now = Clock::now();
  if (now < nextDraw_) return;
  // Timed from this draw, so a slow file is not followed by a burst of redraws.
  nextDraw_ = now + kRedrawEvery;
  // At least 0.5 by the first draw, so the division below is never by zero; 20 files in 0.5 s show
  // 40 files/s.
  const double seconds = std::chrono::duration<double>(now - start_).count();
  std::string line = "halvorn: " + std::to_string(done_);
  if (total_) line += " of " + std::to_string(*total_);
  line += done_ == 1 && !total_ ? " file, " : " files, ";
  line += std::to_string(static_cast<long long>(static_cast<double>(done_) / seconds)) + " files/s";
  ShowStatusLine(line);
}

void Progress::BeforeOutput() const {
  if (outputOnTerminal_) EraseStatusLine();
}

}  // namespace halvorn::cli
