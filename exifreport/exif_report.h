// The text report of an ExifSummary: five labelled text lines, then the "Data:"
// block of 24 numeric lines, with CR LF line ends.
#pragma once

#include <cstddef>
#include <span>

#include "exifreport/exif_summary.h"

namespace halvorn::exif {

// Room for the longest possible texts, terminator included; exif_report.cpp
// derives both maxima from the format and the summary's field sizes and checks
// them against these capacities at compile time. The widest numbers are
// "-2147483648" and a float's widest fixed form, FLT_MAX with sign and six
// decimals (47 characters).
inline constexpr size_t kDataTextCapacity = 1071;
inline constexpr size_t kReportTextCapacity = 2237;

// Lengths in UTF-16 units, terminators not counted.
struct ReportLengths {
  size_t report;
  size_t data;
};

// Formats the numeric block into `data`, then the whole report into `report`,
// both NUL-terminated.
ReportLengths FormatReport(const ExifSummary& summary, std::span<char16_t, kReportTextCapacity> report,
                    std::span<char16_t, kDataTextCapacity> data);

}  // namespace halvorn::exif
