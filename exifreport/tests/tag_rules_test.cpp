// The lookup of a tag's rule: the fast lookup by hash against the plain one,
// which compares the tag with each rule's in turn.
#include <gtest/gtest.h>

#include <cstdint>

#include "exifreport/tag_rule_hash.h"
#include "exifreport/tag_rules.h"

namespace halvorn::exif {
namespace {

TEST(TagRules, TheLookupByHashFindsWhatTheLookupInTurnFinds) {
  for (uint32_t tag = 0; tag <= UINT16_MAX; ++tag) {
    ASSERT_EQ(FindRuleByHash(static_cast<uint16_t>(tag)), FindRuleInTurn(static_cast<uint16_t>(tag))) << tag;
  }
}

TEST(TagRules, EveryRuleIsFoundByItsTag) {
  for (const TagRule& rule : kTagRules) EXPECT_EQ(FindRuleByHash(rule.tag), &rule) << rule.tag;
}

}  // namespace
}  // namespace halvorn::exif
