// The report text that EXIFInfo hands to each calling thread: a buffer of the
// thread's own, taken at its first call and the same on each later one, so
// that calls on several threads never write each other's result. A thread's
// buffer outlives the thread until the library is unloaded; the buffers of
// ended threads go to threads that call later, which is when such a result
// is overwritten.
#pragma once

#include <array>

#include "exifreport/exif_report.h"

namespace halvorn::exif {

using ReportText = std::array<char16_t, kReportTextCapacity>;

// The calling thread's buffer; null when the thread has none and there is no
// memory for one.
ReportText* ThreadReportText() noexcept;

}  // namespace halvorn::exif
