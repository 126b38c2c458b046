#ifndef SKYVANE_TESTS_TEMP_FOLDER_H_
#define SKYVANE_TESTS_TEMP_FOLDER_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace skyvane {

// A folder made for one test and removed with it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "skyvane-XXXXXX").string();
    path_ = mkdtemp(&pattern[0]) ? pattern : "";
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name, const std::string& content) const {
    return writeTo(path_ + "/" + name, content);
  }
  static std::string writeTo(const std::string& full, const std::string& content) {
    std::ofstream(full, std::ios::binary) << content;
    return full;
  }

 private:
  std::string path_;
};

}  // namespace skyvane

#endif  // SKYVANE_TESTS_TEMP_FOLDER_H_
