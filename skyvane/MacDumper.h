#ifndef SKYVANE_MACDUMPER_H_
#define SKYVANE_MACDUMPER_H_

#include <functional>
#include <string>

#include "skyvane/BaseDumper.h"
#include "skyvane/INIManager.h"

namespace skyvane {

// The crashing frame: module name, offset, function text.
struct CrashFrameInfo {
  std::string moduleName = "(Unknown)";
  std::string offset = "(Unknown)";
  std::string functionText = "(Unknown)";
};

// Collector of a native crash: waits for the system's crash report, copies
// it into the report folder and reads the crashing frame out of it.
class MacDumper : public BaseDumper {
 public:
  MacDumper();
  explicit MacDumper(INIManager iniMgr);

  void dump(int retry) override;

  // Searches one folder; deletes the program's crash files of other
  // processes there.
  std::string findCrashFile(const std::string& folder) const;
  static std::string getExecName(const std::string& entryName);
  static std::string getPid(const std::string& path);

  CrashFrameInfo parseFileContent(const std::string& path) const;
  CrashFrameInfo parseFileContent_CRASH(const std::string& path) const;
  static CrashFrameInfo parseFileContent_IPS(const std::string& path);
  // A module the report should look past.
  static bool isSystemModule(const std::string& name);

  INIManager iniMgr;
  std::string strModName = "(Empty)";
  std::string strOffset = "(Empty)";
  std::string strFuncName = "(Empty)";
  // Waits between attempts; a test may count them instead.
  std::function<void()> pause;
};

}  // namespace skyvane

#endif  // SKYVANE_MACDUMPER_H_
