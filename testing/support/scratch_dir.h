// A folder of a test's own for the files it writes, removed with all it
// holds when the object goes. A fixed name in /tmp meets another run's file
// there, and one another user left cannot even be written.
#ifndef TESTING_SUPPORT_SCRATCH_DIR_H_
#define TESTING_SUPPORT_SCRATCH_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace vx_testing {

class ScratchDir {
 public:
  // In |base|, else in $TMPDIR or /tmp.
  explicit ScratchDir(const std::string& prefix = "vxtest", std::string base = "") {
    if (base.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      base = tmp && *tmp ? tmp : "/tmp";
    }
    const std::string pattern = base + "/" + prefix + "_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data())) path_ = name.data();
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Empty when no folder could be made.
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace vx_testing

#endif  // TESTING_SUPPORT_SCRATCH_DIR_H_
