// What the summary takes from each Exif tag it reads, and how: one rule a tag.
// Internal to the directory walker.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <variant>

#include "exifreport/exif_summary.h"
#include "exifreport/exif_tags.h"

namespace halvorn::exif {

enum class Conversion : uint8_t {
  kFloat,            // stored as it converts
  kInt,              // stored as it converts
  kText,             // up to the field's capacity
  kUserComment,
  kOrientation,      // 1 to 8, else 0 and a message
  kUnitFactor,       // inches per resolution unit
  kIso,              // below 50: times 200
  kFlash,            // 1 when any of the three lowest bits is set
  kShutterSpeed,     // APEX, only while ExposureTime is 0
  kAperture,         // APEX, only while ApertureFNumber is 0
  kDimension,        // the larger one is kept
  kThumbnailOffset,  // this directory's candidates
  kThumbnailLength,
  kLink,             // the directory a link tag leads to is walked
};

using FloatField = float ExifSummary::*;
using IntField = int32_t ExifSummary::*;
// A text field, whole: its capacity holds the terminator.
using TextField = std::span<char> (*)(ExifSummary&);

template <auto kField>
std::span<char> TextFieldOf(ExifSummary& summary) {
  return summary.*kField;
}

// The field of the summary that a rule fills; none where the conversion
// itself says what it fills.
using RuleField = std::variant<std::monostate, FloatField, IntField, TextField>;

struct TagRule {
  uint16_t tag;
  Conversion conversion;
  RuleField field = {};
};

// In ascending order of tag.
inline constexpr TagRule kTagRules[] = {
    {kMake, Conversion::kText, &TextFieldOf<&ExifSummary::CameraMake>},
    {kModel, Conversion::kText, &TextFieldOf<&ExifSummary::CameraModel>},
    {kOrientation, Conversion::kOrientation},
    {kXResolution, Conversion::kFloat, &ExifSummary::Xresolution},
    {kYResolution, Conversion::kFloat, &ExifSummary::Yresolution},
    {kResolutionUnit, Conversion::kUnitFactor, &ExifSummary::ResolutionUnit},
    {kThumbnailOffset, Conversion::kThumbnailOffset},
    {kThumbnailLength, Conversion::kThumbnailLength},
    {kExposureTime, Conversion::kFloat, &ExifSummary::ExposureTime},
    {kFNumber, Conversion::kFloat, &ExifSummary::ApertureFNumber},
    {kExifDirectory, Conversion::kLink},
    {kExposureProgram, Conversion::kInt, &ExifSummary::ExposureProgram},
    {kIsoSpeedRatings, Conversion::kIso},
    {kExifVersion, Conversion::kText, &TextFieldOf<&ExifSummary::Version>},
    {kDateTimeOriginal, Conversion::kText, &TextFieldOf<&ExifSummary::DateTime>},
    {kCompressedBitsPerPixel, Conversion::kInt, &ExifSummary::CompressionLevel},
    {kShutterSpeedValue, Conversion::kShutterSpeed},
    {kApertureValue, Conversion::kAperture},
    {kBrightnessValue, Conversion::kFloat, &ExifSummary::Brightness},
    {kExposureBiasValue, Conversion::kFloat, &ExifSummary::ExposureBias},
    {kMaxApertureValue, Conversion::kAperture},
    {kSubjectDistance, Conversion::kFloat, &ExifSummary::Distance},
    {kMeteringMode, Conversion::kInt, &ExifSummary::MeteringMode},
    {kLightSource, Conversion::kInt, &ExifSummary::Whitebalance},
    {kFlash, Conversion::kFlash},
    {kFocalLength, Conversion::kFloat, &ExifSummary::FocalLength},
    {kUserComment, Conversion::kUserComment},
    {kPixelXDimension, Conversion::kDimension},
    {kPixelYDimension, Conversion::kDimension},
    {kInteroperabilityDirectory, Conversion::kLink},
    {kFocalPlaneXResolution, Conversion::kFloat, &ExifSummary::FocalplaneXRes},
    {kFocalPlaneYResolution, Conversion::kFloat, &ExifSummary::FocalplaneYRes},
    {kFocalPlaneResolutionUnit, Conversion::kUnitFactor, &ExifSummary::FocalplaneUnits},
};

template <typename Field>
constexpr bool Names(const RuleField& field) {
  const Field* named = std::get_if<Field>(&field);
  return named != nullptr && *named != nullptr;
}

// A rule names a field of the type its conversion fills, and only then.
constexpr bool NamesItsField(const TagRule& rule) {
  switch (rule.conversion) {
    case Conversion::kFloat:
    case Conversion::kUnitFactor: return Names<FloatField>(rule.field);
    case Conversion::kInt: return Names<IntField>(rule.field);
    case Conversion::kText: return Names<TextField>(rule.field);
    default: return std::holds_alternative<std::monostate>(rule.field);
  }
}

static_assert(std::ranges::all_of(kTagRules, NamesItsField), "each rule names a field just as its conversion needs");
static_assert(std::ranges::adjacent_find(kTagRules, std::greater_equal{}, &TagRule::tag) == std::end(kTagRules),
              "one rule a tag, in ascending order");

// The rule of `tag`, found by going through the rules in turn; null when the
// summary does not take the tag.
inline const TagRule* FindRuleInTurn(uint16_t tag) {
  const TagRule* rule = std::ranges::find(kTagRules, tag, &TagRule::tag);
  return rule != std::end(kTagRules) ? rule : nullptr;
}

}  // namespace halvorn::exif
