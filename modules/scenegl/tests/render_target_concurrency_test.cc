// Render textures made and released on one thread while another runs the
// commit's refresh pass over all of them; sensor samples fused on one thread
// while another reads the pose as the render thread does.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "modules/scenegl/crender.h"
#include "modules/scenegl/head_motion_fusion.h"
#include "modules/scenegl/render_texture.h"
#include "modules/scenegl/testing/scripted_vr_presenter.h"
#include "modules/scenegl/tests/fake_window.h"
#include "modules/scenegl/tests/python_environment.h"
#include "modules/scenegl/tests/test_backend.h"
#include "modules/scenegl/transforms.h"

class CRenderTestAccess {
 public:
  static void SetBackend(CRender* r, IRender* backend) { r->m_pRender = backend; }
  static void SetComposeStart(CRender* r, double t) { r->m_perf.composeStart = t; }
};

namespace {

const auto* const kPython = ::testing::AddGlobalTestEnvironment(new PythonEnvironment);

TEST(RenderTargetConcurrencyTest, RegistryTakesNewTexturesWhileTheCommitWalksIt) {
  TestBackend backend;
  CRender* render = new CRender;
  CRenderTestAccess::SetBackend(render, &backend);
  const size_t before = CRenderTexture::CountRegistered();
  std::atomic<bool> done{false};
  std::thread commits([&] {
    while (!done) CRenderTexture::UpdateAllDirty();
  });
  for (int i = 0; i < 2000; ++i) {
    auto* texture = new CRenderTexture(render);
    texture->SetRefresh();
    texture->Release();
  }
  done = true;
  commits.join();
  EXPECT_EQ(before, CRenderTexture::CountRegistered());
  CRenderTestAccess::SetBackend(render, nullptr);
  delete render;
}

TEST(RenderTargetConcurrencyTest, SensorSamplesAndPoseReadsOnTwoThreads) {
  TestBackend backend;
  CRender* render = new CRender;
  CRenderTestAccess::SetBackend(render, &backend);
  scenegl_testing::ScriptedVRPresenter presenter;
  presenter.capabilities = vesk::IVRPresenter::kSensorDevice;
  presenter.omega[1] = 0.8f;
  presenter.ipd = 0.06f;
  auto* transform = new CVRTransform(render, &presenter);
  transform->SetStores(new GravityData, new PredictionData);
  std::atomic<bool> done{false};
  std::thread sensor([&] {
    for (uint64_t ts = 1; ts < 3000; ++ts) {
      presenter.timestamp = ts;  // read back on this thread only
      transform->updateSensorData();
    }
    done = true;
  });
  double frame = 1;
  while (!done) {
    CRenderTestAccess::SetComposeStart(render, frame++);
    transform->transformView(render, &backend, 1, false, false);
    PyGILState_STATE gil = PyGILState_Ensure();
    Py_DECREF(transform->getOrientation());
    PyGILState_Release(gil);
  }
  sensor.join();
  const quat q = transform->GetSensorOrientation();
  EXPECT_NEAR(1.0f, length(vec4(q.x, q.y, q.z, q.w)), 1e-4);
  transform->Release();
  CRenderTestAccess::SetBackend(render, nullptr);
  delete render;
}

// Requests 28 and 29 served by a running render thread on the counting
// backend, whose reads always fail.
TEST(RenderTargetConcurrencyTest, ReadBackRequestsOnTheRenderThread) {
  CRender::SetBackendFactory(&TestBackend::Factory);
  scenegl_testing::FakeWindow window;
  CRender* render = new CRender;
  ASSERT_TRUE(render->Create(window.Handle(), nullptr, GLX_RENDER, nullptr));
  auto* plain = new CRenderTexture(render);
  auto* kept = new CRenderTexture(render);
  ASSERT_TRUE(plain->Create(4, 4));
  ASSERT_TRUE(kept->Create(4, 4, TEX_FMT_ARGB, true));
  // A failed read hands out no bytes.
  EXPECT_EQ(Py_None, plain->GetData());
  Py_DECREF(Py_None);
  EXPECT_EQ(nullptr, render->GetRenderTextureData(plain, true));
  // The kept copy needs no read: the target's own buffer is lent, a flipped
  // copy is the caller's.
  unsigned char* lent = render->GetRenderTextureData(kept, false);
  ASSERT_NE(nullptr, lent);
  EXPECT_EQ(lent, render->GetRenderTextureData(kept, false));
  unsigned char* copy = render->GetRenderTextureData(kept, true);
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(lent, copy);
  CRenderTexture::ReleaseBuffer(copy);
  plain->Release();
  kept->Release();
  render->Close();
  delete render;
}

}  // namespace
