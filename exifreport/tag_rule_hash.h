// The lookup of a tag's rule in one table load, where the plain lookup
// compares the tag with each rule's in turn. Most entries of a directory are
// of tags that the summary does not take, which the plain lookup compares with
// every rule.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "exifreport/tag_rules.h"

namespace halvorn::exif {
namespace tag_rule_hash {

// A multiplier, found at compile time, spreads the rules' tags over distinct
// slots of a table of 2^kSlotBits.
inline constexpr size_t kSlotBits = 8;

constexpr size_t SlotOf(uint16_t tag, uint32_t multiplier) { return (tag * multiplier) >> (32 - kSlotBits); }

constexpr uint32_t FindMultiplier() {
  for (uint32_t multiplier = 0x9E3779B1u;; multiplier += 2) {
    bool taken[size_t{1} << kSlotBits] = {};
    bool distinct = true;
    for (const TagRule& rule : kTagRules) {
      const size_t slot = SlotOf(rule.tag, multiplier);
      distinct = distinct && !taken[slot];
      taken[slot] = true;
    }
    if (distinct) return multiplier;
  }
}
inline constexpr uint32_t kMultiplier = FindMultiplier();

// Slot -> the rule's index in kTagRules plus one; 0 for an empty slot.
inline constexpr auto kRuleSlots = [] {
  std::array<uint8_t, size_t{1} << kSlotBits> slots{};
  for (size_t i = 0; i < std::size(kTagRules); ++i) {
    slots[SlotOf(kTagRules[i].tag, kMultiplier)] = static_cast<uint8_t>(i + 1);
  }
  return slots;
}();

}  // namespace tag_rule_hash

// What FindRuleInTurn finds, for every tag.
inline const TagRule* FindRuleByHash(uint16_t tag) {
  using namespace tag_rule_hash;
  const uint8_t index = kRuleSlots[SlotOf(tag, kMultiplier)];
  return index != 0 && kTagRules[index - 1].tag == tag ? &kTagRules[index - 1] : nullptr;
}

}  // namespace halvorn::exif
