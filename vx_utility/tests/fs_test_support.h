#ifndef VX_UTILITY_TESTS_FS_TEST_SUPPORT_H_
#define VX_UTILITY_TESTS_FS_TEST_SUPPORT_H_

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vx_utility {
namespace testing_support {

// A private directory made by mkdtemp and removed with its contents.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/vxutil-XXXXXX";
    if (::mkdtemp(&pattern[0]) != nullptr)
      path_ = pattern;
  }
  ~ScopedTempDir() {
    if (!path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string Join(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Changes the working directory for one scope and restores it afterwards.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir) {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd != nullptr) {
      saved_ = cwd;
      ::free(cwd);
    }
    changed_ = !saved_.empty() && ::chdir(dir.c_str()) == 0;
  }
  ~ScopedChdir() {
    if (changed_ && ::chdir(saved_.c_str()) != 0)
      std::abort();
  }
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

  bool ok() const { return changed_; }

 private:
  std::string saved_;
  bool changed_ = false;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// Runs a command line of the test's own making (tool names and paths under a
// ScopedTempDir) and returns what it printed; *status gets the exit status.
inline std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
    output.append(chunk, n);
  *status = ::pclose(pipe);
  return output;
}

}  // namespace testing_support
}  // namespace vx_utility

#endif  // VX_UTILITY_TESTS_FS_TEST_SUPPORT_H_
