#include "teld/Registration.h"

#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "teld/TeldDef.h"

namespace teld {
namespace {

std::string Scrambled(const std::string& text) {
  std::string out;
  EXPECT_TRUE(encryptString(text, out));
  return out;
}

struct ParseCase {
  const char* input;
  StringMap expected;
};

TEST(RegistrationTest, RegistrationStringItems) {
  const ParseCase cases[] = {
      {"x?Product=Foo&Version=2.0", {{"PRODUCT", "Foo"}, {"VERSION", "2.0"}}},
      {"a?b?Product=Foo", {{"PRODUCT", "Foo"}}},
      {"Channel", {{"CHANNEL", "Channel"}}},
      {"Product=a=b", {{"PRODUCT", "b"}}},
      {"Channel=beta", {{"CHANNEL", "beta"}}},
      {"Product=Foo&&SR=1", {{"PRODUCT", "Foo"}, {"", ""}, {"SR", "1"}}},
      {"", {{"", ""}}},
      {"stra\xC3\x9F" "e=1", {{"STRASSE", "1"}}},
      {"cdKey=AB12-CD34", {{"VXREG", Scrambled("AB12-CD34")}}},
      // Lower case is outside the scrambler's alphabet.
      {"CDKEY=ab12&SR=2", {{"VXREG", ""}, {"SR", "2"}}},
  };
  for (const ParseCase& c : cases) {
    StringMap dict;
    parseAPREGInto(c.input, dict);
    EXPECT_EQ(dict, c.expected) << c.input;
  }
}

TEST(RegistrationTest, InitTagItems) {
  const ParseCase cases[] = {
      {"GlobalExpID=0", {{"GLOBALEXPID", "0"}}},
      {"=5", {}},
      {"uuid=x", {{"UUID", "x"}}},
      {"a=1&&b=2", {{"A", "1"}, {"B", "2"}}},
      {"", {}},
      {"x?y=1", {{"X?Y", "1"}}},
      {"CDKEY=AB", {{"CDKEY", "AB"}}},
      {"Tag", {{"TAG", "Tag"}}},
  };
  for (const ParseCase& c : cases) {
    StringMap dict;
    parseInitTagsInto(c.input, dict);
    EXPECT_EQ(dict, c.expected) << c.input;
  }
}

TEST(RegistrationTest, LaterStringReplacesOnlyItsOwnNames) {
  StringMap dict;
  parseAPREGInto("?Product=Foo&SR=7", dict);
  parseAPREGInto("?Product=Bar", dict);
  EXPECT_EQ(dict, (StringMap{{"PRODUCT", "Bar"}, {"SR", "7"}}));
}

TEST(RegistrationTest, ScramblerIsASubstitutionOverItsAlphabet) {
  std::set<char> targets(kHashTableTarget, kHashTableTarget + 40);
  EXPECT_EQ(targets.size(), 40u);
  std::string all;
  ASSERT_TRUE(encryptString(kHashTableSource, all));
  EXPECT_EQ(all, kHashTableTarget);

  std::string empty;
  EXPECT_TRUE(encryptString("", empty));
  EXPECT_EQ(empty, "");

  // It appends, and stops at the first character it cannot map.
  std::string partial = "Q";
  EXPECT_FALSE(encryptString("AB" "c" "D", partial));
  EXPECT_EQ(partial, "Q" + Scrambled("AB"));
}

TEST(RegistrationTest, ListingMasksTheProductKey) {
  EXPECT_EQ(describe({{"SR", "7"}, {"VXREG", "K7Q2"}}),
            "{\"SR\": \"7\", \"VXREG\": \"***\"}");
  EXPECT_EQ(describe({}), "{}");
}

}  // namespace
}  // namespace teld
