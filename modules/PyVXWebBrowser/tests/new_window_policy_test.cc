// Where new-window addresses go, for a table of addresses and one sign-in
// page.
#include "modules/PyVXWebBrowser/new_window_policy.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace webbrowser {
namespace {

TEST(NewWindowPolicyTest, SignInPagesMatchBySchemeHostAndPathPrefix) {
  const std::vector<std::string> pages = {"https://login.example.test/oauth/"};
  const struct {
    const char* address;
    NewWindowTarget target;
  } cases[] = {
      {"https://login.example.test/oauth/start?x=1", NewWindowTarget::kSameView},
      {"https://LOGIN.example.test:443/oauth/", NewWindowTarget::kSameView},
      {"https://login.example.test/other", NewWindowTarget::kDefaultBrowser},
      {"http://login.example.test/oauth/", NewWindowTarget::kDefaultBrowser},
      {"https://login.example.test:8443/oauth/", NewWindowTarget::kDefaultBrowser},
      {"https://login.example.test.evil.example/oauth/", NewWindowTarget::kDefaultBrowser},
      {"https://evil.example/?x=https://login.example.test/oauth/", NewWindowTarget::kDefaultBrowser},
      {"https://evil.example/https://login.example.test/oauth/", NewWindowTarget::kDefaultBrowser},
      {"file:///etc/passwd", NewWindowTarget::kDrop},
      {"javascript:alert(1)", NewWindowTarget::kDrop},
      {"ftp://login.example.test/oauth/", NewWindowTarget::kDrop},
      {"not an address", NewWindowTarget::kDrop},
      {"", NewWindowTarget::kDrop},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyNewWindow(c.address, pages), c.target) << c.address;
  }
}

TEST(NewWindowPolicyTest, SettingKeepsOnlySecurePages) {
  setenv(kSignInPagesSetting, "https://a.example/login  http://b.example/login\tnonsense https://c.example/", 1);
  EXPECT_EQ(SignInPagesFromSetting(), (std::vector<std::string>{"https://a.example/login", "https://c.example/"}));
  unsetenv(kSignInPagesSetting);
  EXPECT_TRUE(SignInPagesFromSetting().empty());
}

}  // namespace
}  // namespace webbrowser
