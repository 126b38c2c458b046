#include "modules/wndmac/module_functions.h"

#include "modules/wndmac/app/wndmac_app.h"

void PrepareApp() { theApp.Prepare(); }

void Run(DWORD loop_id) {
  PyObject* none = theApp.PyRun(loop_id);
  Py_XDECREF(none);
}

void LeaveLoop(DWORD loop_id) { theApp.LeaveLoop(loop_id); }

void PeekMsg() {}

void DumpMessage(bool) {}
