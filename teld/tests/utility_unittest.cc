#include "teld/Utility.h"

#include <stdlib.h>
#include <time.h>

#include <cctype>


#include <gtest/gtest.h>

#include "teld/TeldDef.h"
#include "teld/platform/reachability.h"

namespace teld {
namespace {

TEST(UtilityTest, Sha256MatchesTheStandardsVector) {
  // FIPS 180-4 example "abc".
  EXPECT_EQ(sha256Hex("abc"),
            "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  EXPECT_EQ(getUUID("abc", ""), "S-1-" + sha256Hex("abc"));
  EXPECT_EQ(getUUID("", "user"), "");
  EXPECT_EQ(getUUID("ab", "c").size(), 68u);
}

TEST(UtilityTest, TextHelpers) {
  EXPECT_EQ(upperCase("stra\xC3\x9F" "e \xC3\xA9t\xC3\xA9"),
            "STRASSE \xC3\x89T\xC3\x89");
  EXPECT_EQ(validUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  const std::string uuid = newUuidText();
  ASSERT_EQ(uuid.size(), 36u);
  for (size_t i = 0; i < uuid.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    EXPECT_EQ(dash, uuid[i] == '-') << uuid;
    if (!dash) {
      EXPECT_TRUE(isxdigit(uuid[i]) && !islower(uuid[i])) << uuid;
    }
  }
  EXPECT_EQ(uuid[14], '4') << uuid;
  EXPECT_NE(newUuidText(), newUuidText());
  EXPECT_EQ(maskSecret(""), "");
  EXPECT_EQ(maskSecret("K7Q2"), "***");
}

TEST(UtilityTest, SecondsReadBackExactly) {
  const std::pair<double, const char*> cases[] = {
      {3.0, "3.0"}, {1.5, "1.5"}, {0.1, "0.1"}, {5, "5.0"}, {-0.25, "-0.25"},
      {1e21, "1e+21"}, {0.0, "0.0"}, {3.0000001, "3.0000001"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(formatSeconds(value), text);
}

TEST(UtilityTest, EventTimeCarriesTheLocalOffset) {
  // 2026-01-02 03:04:05.006 UTC.
  const auto when = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(1767323045006LL));
  const char* saved = getenv("TZ");
  const std::string previous = saved ? saved : "";
  const std::pair<const char*, const char*> cases[] = {
      {"UTC0", "2026-01-02 03:04:05:006 Z"},
      {"XST-5:30", "2026-01-02 08:34:05:006 +05:30"},
      {"YST8", "2026-01-01 19:04:05:006 -08:00"},
  };
  for (const auto& [zone, text] : cases) {
    setenv("TZ", zone, 1);
    tzset();
    EXPECT_EQ(formatEventTime(when), text) << zone;
  }
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(UtilityTest, SettingsRecordDecoding) {
  struct Case {
    const char* text;
    std::optional<J_Teld> expected;
  };
  const Case cases[] = {
      {"{}", J_Teld{}},
      {R"({"init_Flsuh":0,"interval":600})", J_Teld{0, 600, {}, {}}},
      {R"({"init_Flsuh":1,"size":-3,"init_interval":9})", J_Teld{1, {}, 9, -3}},
      {R"({"other":"x"})", J_Teld{}},
      {R"({"interval":"600"})", std::nullopt},
      {R"({"size":1.5})", std::nullopt},
      {R"({"size":null})", std::nullopt},
      {R"({"size":9223372036854775808})", std::nullopt},
      {"[1]", std::nullopt},
      {"7", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(J_Teld::Decode(c.text), c.expected) << c.text;

  EXPECT_EQ(J_Teld{}.Encode(), "{}");
  const J_Teld full{0, 600, 5, 4};
  EXPECT_EQ(J_Teld::Decode(full.Encode()), full);
}

TEST(UtilityTest, DefaultRouteReading) {
  const std::string v4Header =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  EXPECT_TRUE(platform::HasDefaultRouteV4(
      v4Header +
      "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"));
  EXPECT_FALSE(platform::HasDefaultRouteV4(
      v4Header +
      "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"));
  EXPECT_FALSE(platform::HasDefaultRouteV4(v4Header));
  // An isolated namespace: only the loopback's reject route for ::/0.
  const std::string reject =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200 lo\n";
  EXPECT_FALSE(platform::HasDefaultRouteV6(reject));
  EXPECT_TRUE(platform::HasDefaultRouteV6(
      reject +
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "fd000000000000000000000000000001 00000400 00000002 00000000 00000003 eth0\n"));
}

}  // namespace
}  // namespace teld
