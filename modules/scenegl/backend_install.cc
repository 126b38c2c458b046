// Makes the OpenGL backend the one CRender::Create builds in this module.
#include <Python.h>

#include "modules/scenegl/crender.h"
#include "modules/scenegl/glx_render.h"

bool InstallGlxBackend(PyObject*) {
  CRender::SetBackendFactory(&CGlxRender::Factory);
  return true;
}
