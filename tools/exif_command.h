// `halvorn exif`: the EXIF report of many files, as text, JSON Lines or CSV.
#pragma once

#include <string>
#include <vector>

#include "tools/command_line.h"
#include "tools/usage.h"

namespace halvorn::cli {

namespace exif_option {
// Subfolders and files share one name order: with a.jpg, b and c.jpg, the files in b come between
// the other two.
inline constexpr CommandOption kRecursive{
    .longName = "recursive",
    .shortName = 'r',
    .help = "also the files of its subfolders, where their names\nfall; links to folders are not followed"};
inline constexpr CommandOption kJson{
    .longName = "json",
    .shortName = 'j',
    .help = "one JSON object a line, \"SourceFile\" first; a file\nwithout a report has \"Error\" in place of its keys"};
inline constexpr CommandOption kCsv{
    .longName = "csv", .help = "CSV: a header row, then one row a file, with a\ncolumn \"Error\", empty for a file with a report"};
inline constexpr CommandOption kFields{
    .longName = "fields",
    .valueName = "KEY,...",
    .valueArticle = "a",
    .help = "with --json or --csv: only these keys of the report\nor \"Error\", in this order, after \"SourceFile\""};
inline constexpr CommandOption kFilesFrom{
    .longName = "files-from",
    .valueName = "LIST",
    .valueArticle = "a",
    .help = "also each path of the file LIST (\"-\": standard\ninput), one a line, read as it comes"};
// A POSIX file name may hold a line break but never a NUL, so a list separated this way can carry
// any path.
inline constexpr CommandOption kNull{
    .longName = "null", .shortName = '0', .help = "the paths of LIST are separated by NUL"};
// Here "-" is standard output, while as a FILE or LIST it is standard input.
inline constexpr CommandOption kReport{
    .longName = "report",
    .shortName = 'o',
    .valueName = "PATH",
    .valueArticle = "a",
    .help = "one FILE only: also writes its report, as the\nexport writes it, to PATH (\"-\": standard output,\nin "
            "place of the printed report)"};
// Equal output for every N means that a report finished early must not be printed ahead of an
// earlier file's. The article is "an" because N is said as "en".
inline constexpr CommandOption kJobs{
    .longName = "jobs",
    .valueName = "N",
    .valueArticle = "an",
    .help = "reads N files at once (default: as many as the\nprocessors it may run on); the output is the same\nfor every N"};
inline constexpr CommandOption kQuiet{
    .longName = "quiet", .shortName = 'q', .help = "no progress line and no closing count"};
}  // namespace exif_option

// An option declared above but left out of this table is missed by both the check below and the
// help. The options are inline, so the pointers are the same in every source file that includes
// this header.
inline constexpr const CommandOption* kExifOptions[] = {
    &exif_option::kRecursive, &exif_option::kJson,  &exif_option::kCsv,    &exif_option::kFields,
    &exif_option::kFilesFrom, &exif_option::kNull,  &exif_option::kJobs,   &exif_option::kReport,
    &exif_option::kQuiet,     &kHelpOption};
// A malformed table stops the build here rather than showing up at run time.
static_assert(IsWellFormed(kExifOptions));

inline constexpr CommandHelp kExifHelp = {
    "exif", "halvorn exif [OPTION]... FILE|FOLDER|-...",
    "  Prints the EXIF report of each JPEG FILE (\"-\": standard input) in UTF-8;\n"
    "  a FOLDER stands for the .jpg, .jpeg and .jpe files in it, by name. Unless\n"
    "  one FILE is named, each report is headed by a line \"==> FILE <==\".\n",
    kExifOptions};

// Runs the command on its arguments; returns the exit status.
int RunExif(const std::vector<std::string>& args);

}  // namespace halvorn::cli
