/*
 * Tests the path, directory, disk space and temporary file helpers inside a fresh working
 * directory. The helpers derive the project root from the working directory and from the global
 * relative_dir_path state that SetExecutablePath fills, so the fixture changes directory before
 * each test and clears that state afterwards. Output and resource paths are built on that root,
 * and expected paths are made canonical because the temporary directory may itself lie behind a
 * symbolic link.
 */
#include "vx_utility/fileutils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vx_utility/tests/fs_test_support.h"

namespace vx_utility {
namespace {

using testing_support::RunCommand;
using testing_support::ScopedChdir;
using testing_support::ScopedTempDir;
using testing_support::WriteBytes;

// Resolves symbolic links and throws when the path does not exist, so create the target before
// calling this.
std::string Canonical(const std::string& path) {
  return std::filesystem::canonical(path).string();
}

// Runs in a fresh temporary working directory and leaves the process state
// as it found it.
class FileUtilsTest : public ::testing::Test {
 protected:
  // The directory is checked first because its path is empty when creation failed.
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    chdir_ = std::make_unique<ScopedChdir>(dir_.path());
    ASSERT_TRUE(chdir_->ok());
  }
  // The relative path is process-wide state, so a value left by one test would change the project
  // root seen by the next. Resetting chdir_ leaves the temporary directory before dir_ removes it.
  void TearDown() override {
    relative_dir_path_set = false;
    relative_dir_path[0] = '\0';
    chdir_.reset();
  }

  // Declared before chdir_ so that it is destroyed after it, even if TearDown did not run.
  ScopedTempDir dir_;
  std::unique_ptr<ScopedChdir> chdir_;
};

TEST_F(FileUtilsTest, ProjectRootIsCanonicalWorkingDirectory) {
  ASSERT_EQ(0, ::mkdir(dir_.Join("real").c_str(), 0700));
  ASSERT_EQ(0, ::symlink("real", dir_.Join("link").c_str()));
  // Entering through the link must still give the real folder's path. This local object restores
  // the fixture's directory at the end of the test body, before TearDown runs.
  ScopedChdir into_link(dir_.Join("link"));
  ASSERT_TRUE(into_link.ok());

  // The project root ends in a slash and the plain working directory does not; callers append
  // names on that basis.
  const std::string expected = Canonical(dir_.Join("real")) + "/";
  EXPECT_EQ(expected, ProjectRootPath());
  EXPECT_EQ(Canonical(dir_.Join("real")), WorkingDir());
}

TEST_F(FileUtilsTest, ExecutablePathIsTakenRelativeToWorkingDirectory) {
  ASSERT_EQ(0, ::mkdir(dir_.Join("bin").c_str(), 0700));
  const std::string cwd = WorkingDir();

  // Both the working directory prefix and the program name are dropped, so cwd + "/bin/app" leaves
  // "bin".
  SetExecutablePath(cwd + "/bin/app");
  EXPECT_TRUE(relative_dir_path_set);
  EXPECT_STREQ("bin", relative_dir_path);
  EXPECT_EQ(Canonical(dir_.Join("bin")) + "/", ProjectRootPath());

  SetExecutablePath("app");
  EXPECT_STREQ("app", relative_dir_path) << "no slash: kept whole";

  // The folder "gone" does not exist, so the root cannot be resolved. ProjectRootPath then returns
  // its marker value, which OutputPath must turn into "./" instead of using it as a folder name.
  SetExecutablePath(cwd + "/gone/app");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(kCannotFindProjectRootDir, ProjectRootPath());
  EXPECT_EQ("./", OutputPath());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos,
            err.find("Cannot find project root directory!\n"));

  // A longer path than the state can hold is cut, never overrun.
  SetExecutablePath(std::string(3000, 'd') + "/app");
  // That is 1023 characters plus the terminating zero, 1024 bytes in total.
  EXPECT_EQ(1023u, std::strlen(relative_dir_path));
}

TEST_F(FileUtilsTest, OutputPathCreatesOutFolder) {
  const std::string expected = Canonical(dir_.path()) + "/out/";
  EXPECT_EQ(expected, OutputPath());
  EXPECT_TRUE(DirExists(dir_.Join("out")));
  EXPECT_EQ(expected, OutputPath()) << "existing folder is reused";
}

TEST_F(FileUtilsTest, OutputPathFallsBackWhenOutIsAFile) {
  // A regular file occupies the name, so the folder cannot be created and the lookup must fall
  // back without deleting the file.
  WriteBytes(dir_.Join("out"), "not a folder");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ("./", OutputPath());
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string expected = "Path " + Canonical(dir_.path()) +
                               "/out exists but is not a directory! Remove "
                               "this file and re-run to create the "
                               "directory.\n";
  EXPECT_EQ(expected, err);
}

TEST_F(FileUtilsTest, ResourcePathPrefersMostSpecificExistingFile) {
  const std::string resources = Canonical(dir_.path()) + "/resources/";
  ASSERT_TRUE(CreateDir(dir_.Join("resources")));
  struct Step {
    const char* create;  // file added before the lookup, or null
    const char* expected;
  };
  // Files pile up from step to step, so the order of rows matters: each of the three middle rows
  // adds a name that must win over those before it. The last row adds the plain name and shows
  // that a less specific file does not displace a better match.
  const Step steps[] = {
      {nullptr, "model.bin"},  // nothing exists: the plain name, untested
      {"model_64.bin", "model_64.bin"},
      {"model_mac.bin", "model_mac.bin"},
      {"model_mac_64.bin", "model_mac_64.bin"},
      {"model.bin", "model_mac_64.bin"},
  };
  for (const Step& step : steps) {
    if (step.create != nullptr)
      WriteBytes(resources + step.create, "r");
    EXPECT_EQ(resources + step.expected, ResourcePath("model", "bin"))
        << "after creating " << (step.create ? step.create : "nothing");
  }
}

TEST_F(FileUtilsTest, FileQueriesByKind) {
  WriteBytes(dir_.Join("file"), "12345");
  ASSERT_EQ(0, ::mkdir(dir_.Join("dir").c_str(), 0700));
  ASSERT_EQ(0, ::symlink("file", dir_.Join("link").c_str()));
  ASSERT_EQ(0, ::symlink("nowhere", dir_.Join("dangling").c_str()));
  struct Case {
    const char* name;
    bool exists;
    bool is_dir;
    size_t size;
  };
  // Queries follow links, so "link" reports the 5 bytes of its target while "dangling" looks the
  // same as a missing path. A directory counts as existing but has size 0 here, whatever size the
  // file system gives it.
  const Case cases[] = {
      {"file", true, false, 5},  {"dir", true, true, 0},
      {"link", true, false, 5},  {"dangling", false, false, 0},
      {"missing", false, false, 0},
  };
  for (const Case& c : cases) {
    const std::string path = dir_.Join(c.name);
    EXPECT_EQ(c.exists, FileExists(path)) << c.name;
    EXPECT_EQ(c.is_dir, DirExists(path)) << c.name;
    EXPECT_EQ(c.size, GetFileSize(path)) << c.name;
  }
}

TEST_F(FileUtilsTest, CreateAndRemoveDirectoriesAndFiles) {
  const std::string sub = dir_.Join("sub");
  EXPECT_TRUE(CreateDir(sub));
  // An existing directory counts as success, so callers need not test for it first.
  EXPECT_TRUE(CreateDir(sub));
  struct stat st;
  ASSERT_EQ(0, ::stat(sub.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  // Just the last path component is created; missing parents make the call fail.
  EXPECT_FALSE(CreateDir(dir_.Join("no/such/parent")));

  WriteBytes(sub + "/f", "x");
  EXPECT_FALSE(RemoveDir(sub)) << "not empty";
  EXPECT_TRUE(RemoveFileA(sub + "/f"));
  EXPECT_FALSE(RemoveFileA(sub + "/f"));
  EXPECT_TRUE(RemoveDir(sub));
  EXPECT_FALSE(DirExists(sub));
}

TEST_F(FileUtilsTest, ReadDirectoryListsEntriesWithPathPrefix) {
  WriteBytes(dir_.Join("a"), "");
  WriteBytes(dir_.Join("b"), "");
  ASSERT_EQ(0, ::mkdir(dir_.Join("c").c_str(), 0700));
  const std::vector<std::string> expected = {
      dir_.path() + "/a", dir_.path() + "/b", dir_.path() + "/c"};

  // With and without the trailing slash the result must be identical, so no doubled slash may
  // appear in the entries.
  for (const std::string& path : {dir_.path(), dir_.path() + "/"}) {
    std::vector<std::string> entries = ReadDirectory(path);
    // Directory order is unspecified, so the entries are sorted before comparing. The exact match
    // also shows that "." and ".." are left out.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(expected, entries) << path;
  }
  EXPECT_TRUE(ReadDirectory("").empty());
  // Failure and an empty directory both give an empty list, so a caller cannot tell them apart
  // from the result.
  EXPECT_TRUE(ReadDirectory(dir_.Join("missing")).empty());
  EXPECT_TRUE(ReadDirectory(dir_.Join("a")).empty()) << "not a directory";
  EXPECT_TRUE(ReadDirectory(dir_.Join("c")).empty());
}

TEST_F(FileUtilsTest, SpaceInfoAgreesWithStat) {
  uint64_t total = 0, free = 0, available = 0;
  ASSERT_TRUE(SpaceInfo(dir_.path(), &total, &free, &available));

  // stat(1) prints the fundamental block size and total block count.
  int status = -1;
  const std::string out =
      RunCommand("stat -f -c '%S %b' '" + dir_.path() + "'", &status);
  ASSERT_EQ(0, status) << out;
  std::istringstream fields(out);
  uint64_t block = 0, blocks = 0;
  ASSERT_TRUE(fields >> block >> blocks) << out;
  // The total is in bytes: blocks of 4096 with a count of 1000 would give 4096000. The size must
  // be the fundamental one, as the count is expressed in it.
  EXPECT_EQ(block * blocks, total);
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  // Available space can be below free space because file systems may reserve blocks for privileged
  // users.
  EXPECT_LE(available, free);

  // Three different starting values make any write by the failing call visible, including swapped
  // outputs.
  uint64_t t = 7, f = 8, a = 9;
  EXPECT_FALSE(SpaceInfo(dir_.Join("missing"), &t, &f, &a));
  EXPECT_EQ(7u, t);
  EXPECT_EQ(8u, f);
  EXPECT_EQ(9u, a);
  EXPECT_FALSE(SpaceInfo(dir_.path(), nullptr, &f, &a));
}

TEST_F(FileUtilsTest, TempFilenameCreatesUniqueEmptyFiles) {
  const std::string first = TempFilename(dir_.path(), "rec");
  const std::string second = TempFilename(dir_.path(), "rec");
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  const std::string prefix = dir_.path() + "/rec";
  EXPECT_EQ(0u, first.compare(0, prefix.size(), prefix));
  // Six generated characters follow the prefix. The file already exists on return, which reserves
  // the name.
  EXPECT_EQ(prefix.size() + 6, first.size());
  EXPECT_TRUE(FileExists(first));
  EXPECT_EQ(0u, GetFileSize(first));

  EXPECT_EQ("", TempFilename(dir_.Join("missing"), "rec"));
}

}  // namespace
}  // namespace vx_utility
