// The text report of an ExifSummary: five labelled text lines, then the "Data:"
// block of 24 numeric lines, with CR LF line ends.
#pragma once

#include <cstddef>
#include <span>

#include "exifreport/exif_summary.h"

namespace halvorn::exif {

// The longest possible report, terminator not counted; exif_report.cpp derives
// the maxima from the format and the summary's field sizes and checks them
// against these figures at compile time. The widest numbers are
// "-2147483648" and a float's widest fixed form, FLT_MAX with sign and six
// decimals (47 characters).
inline constexpr size_t kMaxReportChars = 2236;
inline constexpr size_t kMaxDataBlockChars = 1070;
// Room for the longest report and its terminator.
inline constexpr size_t kReportTextCapacity = kMaxReportChars + 1;

// Lengths in UTF-16 units, terminator not counted. The numeric block is the
// report's `data` units from `dataStart` on.
struct ReportLengths {
  size_t report;
  size_t dataStart;
  size_t data;
};

// Formats the whole report into `report`, NUL-terminated.
ReportLengths FormatReport(const ExifSummary& summary, std::span<char16_t, kReportTextCapacity> report);

}  // namespace halvorn::exif
