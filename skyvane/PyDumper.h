#ifndef SKYVANE_PYDUMPER_H_
#define SKYVANE_PYDUMPER_H_

#include <string>

#include "skyvane/BaseDumper.h"
#include "skyvane/INIManager.h"

namespace skyvane {

// Collector of an unhandled Python error: the application wrote its facts
// into the INI file; its log is copied into the report folder.
class PyDumper : public BaseDumper {
 public:
  PyDumper();

  void dump(int retry) override;

  INIManager iniMgr;
  std::string strModName = "(Unknown)";
  std::string strOffset = "(Unknown)";
  std::string strFuncName = "(Unknown)";
  std::string strExceptionCode = "(Unknown)";
};

}  // namespace skyvane

#endif  // SKYVANE_PYDUMPER_H_
