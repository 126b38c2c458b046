#ifndef SKYVANE_MISCUTILITY_H_
#define SKYVANE_MISCUTILITY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace skyvane {

// The largest crash file read: the system's text reports are tens to hundreds
// of KiB, its JSON reports with every thread's frames a few MiB.
inline constexpr size_t kMaxCrashFileBytes = 16u << 20;

class Util {
 public:
  // Seconds since 1970, fixed at the first use.
  static int64_t currentTime();
  // The user's crash-report folder, fixed at the first use.
  static std::string userDiagnosticReportsFolder();

  static bool isExecValid();
  static std::string getTempFolder();
  static bool createFolder(const std::string& path, bool intermediate);
  static std::string getUserType();
  static std::string runShell(const std::string& command);
  static std::string getOSType();
  static std::string getRAMSize();
  static std::string getStringBetween(const std::string& begin,
                                      const std::string& end,
                                      const std::string& text);
  static void copyItem(const std::string& from, const std::string& to);
  static std::string getFileContent(const std::string& path);
  // Work on the background queue, then the completion on the main thread
  // after delaySeconds.
  static void runInBackground(std::function<void()> work,
                              std::function<void()> completion,
                              double delaySeconds);
  static std::string getLanguageCode(const std::string& lang);

  // The validity rule on a given "exec" value.
  static bool isExecValid(const std::string& exec);
  // "MiB" text of a byte count in decimal text, "" when it is no number.
  static std::string ramSizeText(const std::string& bytes);
};

class WerManager {
 public:
  // Uploads the report zip and the record as one multipart form. The
  // completion runs once on the main thread and learns whether the server
  // took the report (an answer with a 2xx status).
  static void upload(const std::map<std::string, std::string>& record,
                     std::function<void(bool)> completion);
  static std::string uploadURL();
};

}  // namespace skyvane

#endif  // SKYVANE_MISCUTILITY_H_
