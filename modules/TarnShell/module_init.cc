// Start-up work of the module beyond its table: the debug print's tag.
#include "modules/common/debug_print.h"
#include "modules/common/py_compat.h"

bool InitTarnShellModule(PyObject*) {
  d_initEx("TarnShell", L"TarnShell");
  return true;
}
