// The module's part in the interpreter's end: teardowns that notices asked
// for and that still run are finished while the interpreter is whole.
#include "modules/VXMShell/shell/deferred_teardown.h"
#include "modules/common/py_compat.h"

namespace {

PyObject* FinishTeardowns(PyObject*, PyObject*) {
  vxm::DeferredTeardown::FinishAll();
  Py_RETURN_NONE;
}

PyMethodDef g_finish = {"_finish_teardowns", FinishTeardowns, METH_NOARGS, nullptr};

}  // namespace

// Exit functions run before the interpreter starts to finalise, when its
// lock can still be handed to another thread; the lower-level exit hooks
// run too late for that.
bool InstallTeardownExitWait(PyObject*) {
  vxm::DeferredTeardown::Open();
  PyObject* atexit = PyImport_ImportModule("atexit");
  if (!atexit) return false;
  PyObject* finish = PyCFunction_New(&g_finish, nullptr);
  PyObject* done = finish ? PyObject_CallMethod(atexit, "register", "O", finish) : nullptr;
  Py_XDECREF(finish);
  Py_DECREF(atexit);
  if (!done) return false;
  Py_DECREF(done);
  return true;
}
