// The renderer the frame fuzzers record into: an interpreter, the counting
// backend behind a fake window, one renderer with its render thread and an
// interpolator capsule for SetAnim. Made once, before any input, so what they
// keep is not taken for a leak of an input.
#ifndef MODULES_SCENEGL_FUZZ_RENDERER_FIXTURE_H_
#define MODULES_SCENEGL_FUZZ_RENDERER_FIXTURE_H_

#include <cstdlib>

#include "modules/common/py_compat.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/fuzz/fuzz_input.h"
#include "modules/scenegl/tests/fake_window.h"
#include "modules/scenegl/tests/test_backend.h"
#include "vesk/interpolator/entry_points.h"

namespace scenegl_fuzz {

struct RendererFixture {
  RendererFixture() {
    // The leak checker sees the interpreter's objects only through malloc.
    setenv("PYTHONMALLOC", "malloc", 1);
    Py_InitializeEx(0);
    CRender::SetBackendFactory(&TestBackend::Factory);
    render = new CRender;
    if (!render->Create(window.Handle(), nullptr, GLX_RENDER, nullptr)) __builtin_trap();
    capsule = PyCapsule_New(CreateNullInterpolator(), "IInterpolator", ReleaseCapsule);
  }
  scenegl_testing::FakeWindow window;
  CRender* render;
  PyObject* capsule;
};

// Frames from one input: two at least, so a frame can refer to the one
// before it; a 0xFF byte ends a frame early and the rest goes to the next.
template <class RecordFrame>
void RecordFrames(Bytes& in, RecordFrame record) {
  for (int frame = 0; frame < 2 || !in.Empty(); ++frame) {
    record(in);
    if (frame > 16) break;
  }
}

}  // namespace scenegl_fuzz

#endif  // MODULES_SCENEGL_FUZZ_RENDERER_FIXTURE_H_
