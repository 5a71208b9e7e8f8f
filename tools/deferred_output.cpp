#include "tools/deferred_output.h"

#include <cstdio>

#include "tools/messages.h"
#include "tools/progress.h"
#include "tools/standard_streams.h"

namespace halvorn::cli {
namespace {

thread_local DeferredOutput* capture = nullptr;

}  // namespace

std::string& DeferredOutput::Print() {
  pieces_.push_back({bytes_.size(), false});
  return bytes_;
}

void DeferredOutput::Tell(std::string_view message) {
  pieces_.push_back({bytes_.size(), true});
  bytes_ += message;
}

void DeferredOutput::Clear() {
  bytes_.clear();
  pieces_.clear();
}

void DeferredOutput::TakeFrom(DeferredOutput& other) {
  for (const Piece& piece : other.pieces_) pieces_.push_back({bytes_.size() + piece.start, piece.message});
  bytes_ += other.bytes_;
  other.Clear();
}

void DeferredOutput::Write(const Progress& progress) const {
  const MessageCapture toldAtOnce(nullptr);
  for (size_t i = 0; i < pieces_.size(); ++i) {
    const size_t end = i + 1 < pieces_.size() ? pieces_[i + 1].start : bytes_.size();
    const std::string_view text = std::string_view(bytes_).substr(pieces_[i].start, end - pieces_[i].start);
    if (pieces_[i].message) {
      Report(std::string(text));
    } else if (!text.empty()) {
      progress.BeforeOutput();
      // A short write is told at once, while errno still says why.
      if (!WriteText(stdout, text)) FlushStdout();
    }
  }
}

MessageCapture::MessageCapture(DeferredOutput* output) : previous_(capture) { capture = output; }

MessageCapture::~MessageCapture() { capture = previous_; }

DeferredOutput* MessageCapture::Current() { return capture; }

}  // namespace halvorn::cli
