#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "skyvane/INIManager.h"
#include "skyvane/MiscUtility.h"
#include "skyvane/tests/temp_folder.h"

namespace skyvane {
namespace {

constexpr char kComplete[] =
    "[Crash]\nexec=MyApp\npid=42\nstart=1700000000\n"
    "URL=https://x/y?Product=Foo&Version=2.0&VersionType=Pro&SR=7&BuildNumber=1234\n";

struct IniCase {
  const char* name;
  std::string content;
  std::map<std::string, std::string> expected;  // "" value: key absent
};

TEST(IniLoaderTest, StoresKeysMarkersAndDerivedKeysAsTheFileSays) {
  const std::vector<IniCase> cases = {
      {"complete file with derived keys", kComplete,
       {{"exec", "MyApp"}, {"pid", "42"}, {"start", "1700000000"},
        {"apreg", "https://x/y?Product=Foo&Version=2.0&VersionType=Pro&SR=7&BuildNumber=1234"},
        {"APPVER", "1234"}, {"PRODUCTNAME", "Foo"}, {"SR", "7"},
        {"VERSIONNAME", "2.0"}, {"VERSIONTYPE", "Pro"}}},
      {"blanks around key and value",
       std::string("exec   =   MyApp   \npid=1\nstart=2\nURL=?Product=P\n"),
       {{"exec", "MyApp"}}},
      {"value ends at the second =", std::string(kComplete) + "mail=a=b\n",
       {{"mail", "a"}}},
      {"URL line stores what follows URL= only",
       "exec=MyApp\npid=1\nstart=2\nURL=x?Product=Foo&Version=2.0\n",
       {{"apreg", "x?Product=Foo&Version=2.0"}, {"VERSIONNAME", "2.0"}}},
      {"an exec line holding URL= is the registration line",
       "pid=1\nstart=2\nexec=C:/URL=x?Product=Foo\n",
       {{"apreg", "x?Product=Foo"}, {"exec", "(NO EXEC)"}}},
      {"the later line wins", std::string(kComplete) + "lang=DEU\nlang=JPN\n",
       {{"lang", "JPN"}}},
      {"no pid wins over the other missing keys", "exec=MyApp\n",
       {{"exec", "(NO PID)"}}},
      {"no start", "exec=MyApp\npid=1\n", {{"exec", "(NO START)"}}},
      {"no registration line", "exec=MyApp\npid=1\nstart=2\n",
       {{"exec", "(NO APREG)"}}},
      {"empty product: no derived keys",
       "exec=MyApp\npid=1\nstart=2\nURL=x?Product=&Version=3\n",
       {{"exec", "(NO APREG)"}, {"pid", "1"}, {"VERSIONNAME", ""}}},
      {"no exec", "pid=1\nstart=2\nURL=?Product=P\n", {{"exec", "(NO EXEC)"}}},
      {"empty pid and start count as present", "exec=A\npid=\nstart=\nURL=?Product=P\n",
       {{"exec", "A"}, {"pid", ""}, {"PRODUCTNAME", "P"}}},
      // The report folder is named by exec and deleted recursively.
      {"exec with a slash is refused", "exec=../x\npid=1\nstart=2\nURL=?Product=P\n",
       {{"exec", "(NO EXEC)"}}},
      {"exec with .. is refused", "exec=a..b\npid=1\nstart=2\nURL=?Product=P\n",
       {{"exec", "(NO EXEC)"}}},
      {"empty exec is refused", "exec=\npid=1\nstart=2\nURL=?Product=P\n",
       {{"exec", "(NO EXEC)"}}},
      {"section headers, comments and blank lines are ignored",
       "[Main]\n\n# note\nexec=MyApp\npid=1\nstart=2\nURL=?Product=P\n",
       {{"exec", "MyApp"}, {"[Main]", ""}}},
  };
  for (const IniCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder.file("a.ini", c.content);
    IniDictionary dict;
    INIManager ini(dict, {"MacSkyvane2", "--ini", path});
    for (const auto& [key, value] : c.expected) {
      if (value.empty() && key != "pid") {
        EXPECT_FALSE(dict.has(key)) << key;
      } else {
        EXPECT_EQ(dict.get(key), value) << key;
      }
    }
  }
}

// The report folder is named by exec, and it and its zip are deleted at
// the start: a name that is no plain file name would reach other folders.
TEST(IniLoaderTest, ExecThatIsNoPlainNameIsRefusedWithALine) {
  const std::pair<std::string, const char*> names[] = {
      {".", "."},   {"..", ".."},   {"a/b", "a/b"},
      {"/", "/"},   {"", ""},       {"a..b", "a..b"},
      {std::string("a\0b", 3), "a\\x00b"}, {std::string("\0", 1), "\\x00"}};
  for (const auto& [name, shown] : names) {
    SCOPED_TRACE(name);
    TempFolder folder;
    const std::string path = folder.file(
        "a.ini", "exec=" + name + "\npid=1\nstart=2\nURL=?Product=P\n");
    IniDictionary dict;
    testing::internal::CaptureStdout();
    INIManager ini(dict, {"MacSkyvane2", "--ini", path});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(dict.get("exec"), "(NO EXEC)");
    EXPECT_NE(out.find("[INIManager][load] exec \"" + std::string(shown) + "\" is refused"),
              std::string::npos) << out;
    EXPECT_FALSE(Util::isExecValid(name));
  }
}

TEST(IniLoaderTest, MissingFileOrArgumentStoresNoIniAlone) {
  const std::vector<std::vector<std::string>> args = {
      {"MacSkyvane2"},
      {"MacSkyvane2", "--ini"},
      {"MacSkyvane2", "--INI", "/nonexistent"},
      {"MacSkyvane2", "--ini", "/nonexistent/a.ini"},
  };
  for (const auto& arguments : args) {
    IniDictionary dict;
    INIManager ini(dict, arguments);
    EXPECT_EQ(dict.snapshot(),
              (std::map<std::string, std::string>{{"exec", "(NO INI)"}}));
  }
}

TEST(IniLoaderTest, SecondManagerDoesNotReadTheFileAgain) {
  TempFolder folder;
  const std::string path = folder.file("a.ini", kComplete);
  IniDictionary dict;
  INIManager first(dict, {"p", "--ini", path});
  folder.file("a.ini", "exec=Other\n");
  INIManager second(dict, {"p", "--ini", path});
  EXPECT_EQ(second.get("exec"), "MyApp");
}

TEST(IniPathTest, FindsTheArgumentAfterTheFirstIniOption) {
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  struct Case {
    std::vector<std::string> args;
    std::string path;
  } cases[] = {
      {{"p", "--ini", "~/a.ini"}, home + "/a.ini"},
      {{"p", "--ini", "/x/a.ini", "--ini", "/y"}, "/x/a.ini"},
      {{"p", "-v", "--ini", "b.ini"}, "b.ini"},
      {{"p", "--ini"}, ""},
      {{"p", "--Ini", "a"}, ""},
      {{"--ini"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(INIManager::getINIPath(c.args), c.path);
  }
}

TEST(IniRegistrationTest, FieldsComeFromTheLastQueryCaseInsensitively) {
  struct Case {
    const char* apreg;
    APREGField field;
    const char* value;
  } cases[] = {
      {"a?b?product=Foo&VERSION=1&Version=2", Product, "Foo"},
      {"a?b?product=Foo&VERSION=1&Version=2", Version, "1"},
      {"a?x=1?Product=Foo", Product, "Foo"},
      {"Product=Foo", Product, "Foo"},
      {"x?Product", Product, "Product"},
      {"x?Product=a=b", Product, "b"},
      {"x?VersionType=Pro", Version, ""},
      {"x?SuiteVtype=z&BU=9", SuiteVtype, "z"},
      {"x?DisplayBuildNumber=5", BuildNumber, ""},
      {"x?Product=%41", Product, "%41"},
      {"", Product, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(INIManager::getAPREG(c.apreg, c.field), c.value) << c.apreg;
  }
}

TEST(UtilTest, ExecValidityRefusesMarkersAndPathLikeNames) {
  const std::pair<const char*, bool> cases[] = {
      {"MyApp", true},       {"(NO INI)", false}, {"(NO APREG)", false},
      {"a(NOb", false},      {"", false},         {"a/b", false},
      {"..", false},         {"My App 2", true},  {".", false},
      {"...", false},        {".hidden", true},
  };
  for (const auto& [exec, valid] : cases) {
    EXPECT_EQ(Util::isExecValid(exec), valid) << exec;
  }
}

TEST(UtilTest, LanguageCodesMapExactly) {
  const std::pair<const char*, const char*> cases[] = {
      {"DEU", "de"}, {"ESP", "es"},      {"FRA", "fr"},      {"ITA", "it"},
      {"NLD", "nl"}, {"CHS", "zh-Hans"}, {"CHT", "zh-Hant"}, {"JPN", "ja"},
      {"KOR", "ko"}, {"cht", "en"},      {"", "en"},         {"ENU", "en"},
  };
  for (const auto& [lang, name] : cases) {
    EXPECT_EQ(Util::getLanguageCode(lang), name) << lang;
  }
}

}  // namespace
}  // namespace skyvane
