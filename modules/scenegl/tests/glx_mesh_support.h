// A renderer object around the test backend, as meshes need one: built with
// an embedded interpreter (its constructor interns a name) and handed the
// backend of the fixture, which keeps owning it.
#ifndef MODULES_SCENEGL_TESTS_GLX_MESH_SUPPORT_H_
#define MODULES_SCENEGL_TESTS_GLX_MESH_SUPPORT_H_

#include "modules/common/py_compat.h"

#include "modules/scenegl/crender.h"

class CRenderTestAccess {
 public:
  static void SetBackend(CRender* r, IRender* backend) { r->m_pRender = backend; }
};

namespace scenegl_testing {

// Started once; the calling thread keeps the interpreter lock.
inline void EnsureInterpreter() {
  if (!Py_IsInitialized()) Py_InitializeEx(0);
}

// Owns a CRender whose backend is borrowed.
class BorrowingRenderer {
 public:
  explicit BorrowingRenderer(IRender* backend) : m_render((EnsureInterpreter(), new CRender)) {
    CRenderTestAccess::SetBackend(m_render, backend);
  }
  ~BorrowingRenderer() {
    CRenderTestAccess::SetBackend(m_render, nullptr);
    delete m_render;
  }
  BorrowingRenderer(const BorrowingRenderer&) = delete;
  BorrowingRenderer& operator=(const BorrowingRenderer&) = delete;
  CRender* get() const { return m_render; }

 private:
  CRender* m_render;
};

}  // namespace scenegl_testing

#endif  // MODULES_SCENEGL_TESTS_GLX_MESH_SUPPORT_H_
