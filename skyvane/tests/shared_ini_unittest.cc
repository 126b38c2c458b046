// The helpers that read the process's INI dictionary. The program loads it
// once at launch; this test program does the same with its own INI.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "skyvane/CrashReporter.h"
#include "skyvane/INIManager.h"
#include "skyvane/MiscUtility.h"
#include "skyvane/Settings.h"
#include "skyvane/tests/temp_folder.h"

namespace skyvane {
namespace {

TEST(SharedIniTest, PrivacyAddressAndReportFolderFollowTheIni) {
  TempFolder folder;
  const std::string ini = folder.file(
      "a.ini",
      "exec=MyApp\npid=1\nstart=0\nlang=DE U&x\n"
      "URL=https://x/?Product=Yorn&Version=1\n");
  setenv("XDG_DATA_HOME", (folder.path() + "/data").c_str(), 1);
  setenv("SKYVANE_PRIVACY_HOST", "privacy.test", 1);
  ASSERT_TRUE(IniDictionary::Shared().empty());
  INIManager loaded(IniDictionary::Shared(), {"MacSkyvane2", "--ini", ini});
  ASSERT_EQ(loaded.get("exec"), "MyApp");

  EXPECT_TRUE(Util::isExecValid());
  EXPECT_EQ(Util::getTempFolder(),
            folder.path() + "/data/" + kBundleIdentifier + "/MyApp");
  // Values go into the address percent-encoded.
  EXPECT_EQ(CrashReporter::getPrivacyURL(),
            "https://privacy.test/prog/ap/privacy-redirect.jsp"
            "?Product=Yorn&LANGUAGE=DE%20U%26x");
}

}  // namespace
}  // namespace skyvane
