// A folder of a test's own for the files it writes, removed with all it
// holds when the object goes. A fixed name in /tmp meets another run's file
// there, and one another user left cannot even be written.
#ifndef TESTING_SUPPORT_SCRATCH_DIR_H_
#define TESTING_SUPPORT_SCRATCH_DIR_H_

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace vx_testing {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "vxtest") {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data())) path_ = name.data();
  }
  ~ScratchDir() {
    if (!path_.empty()) {
      nftw(path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
           FTW_DEPTH | FTW_PHYS);
    }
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
