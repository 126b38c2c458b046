#include "skyvane/PyDumper.h"

#include "skyvane/MiscUtility.h"
#include "skyvane/Text.h"

namespace skyvane {

PyDumper::PyDumper() = default;

void PyDumper::dump(int) {
  const std::string source = expandTilde(iniMgr.get("pylog"));
  Util::copyItem(source, appendPathComponent(Util::getTempFolder(),
                                             lastPathComponent(source)));
  strModName = iniMgr.get("modname");
  strOffset = iniMgr.get("offset");
  strFuncName = iniMgr.get("funcname");
  strExceptionCode = iniMgr.get("exceptioncode");
}

}  // namespace skyvane
