// Hints, queries and device control of the renderer over the counting
// backend, with and without a render thread.
#include <gtest/gtest.h>

#include "modules/common/py_compat.h"
#include "modules/gfxsupport/render_config.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/tests/test_backend.h"

namespace {

class HintsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The interpreter comes from the program's test environment.
    m_render = new CRender;
  }
  void TearDown() override { delete m_render; }
  bool Start() {
    CRender::SetBackendFactory(&TestBackend::Factory);
    return m_render->Create(nullptr, nullptr, GLX_RENDER, nullptr);
  }

  CRender* m_render = nullptr;
};

// A Python value as C: -1 for None.
double Value(PyObject* o) {
  double v = o == Py_None ? -1 : PyFloat_Check(o) ? PyFloat_AsDouble(o) : static_cast<double>(PyLong_AsLong(o));
  Py_DECREF(o);
  return v;
}

TEST_F(HintsTest, HintsSetAndRead) {
  const unsigned int fps = m_render->GetTargetFrameRate();
  EXPECT_TRUE(m_render->SetHint("FPS", 120));
  EXPECT_EQ(m_render->GetTargetFrameRate(), fps);
  EXPECT_TRUE(m_render->SetHint("fps", 99));
  EXPECT_EQ(m_render->GetTargetFrameRate(), 99u);
  EXPECT_EQ(Value(m_render->GetHint("FPS")), 99);

  EXPECT_TRUE(m_render->SetHint("cpu load", 40));
  PyObject* load = m_render->GetHint("CPU Load");
  EXPECT_TRUE(PyFloat_Check(load));
  EXPECT_NEAR(Value(load), 0.4, 1e-6);
  EXPECT_TRUE(m_render->SetHint("CPU LOAD", 0));
  EXPECT_NEAR(Value(m_render->GetHint("cpu load")), 0.15, 1e-6);

  EXPECT_FALSE(m_render->SetHint("Use Dirty", 0));
  EXPECT_EQ(Value(m_render->GetHint("Use Dirty")), 1);
  EXPECT_TRUE(m_render->SetHint("Anti Alias", 0));
  EXPECT_EQ(Value(m_render->GetHint("Anti Alias")), 1);
  EXPECT_EQ(Value(m_render->GetHint("VendorId")), 0);
  EXPECT_FALSE(m_render->SetHint("No Such Hint", 1));
  EXPECT_FALSE(m_render->SetHint(nullptr, 1));
  EXPECT_EQ(Value(m_render->GetHint("No Such Hint")), -1);

  EXPECT_TRUE(m_render->SetHint("Use Animation", 0));
  EXPECT_EQ(Value(m_render->GetHint("use animation")), 0);
  const int8_t cpuBound = g_Config.CPUBound;
  EXPECT_TRUE(m_render->SetHint("CPU Bound", 7));
  EXPECT_EQ(Value(m_render->GetHint("CPU Bound")), 1);
  g_Config.CPUBound = cpuBound;
  EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(HintsTest, QueriesWithoutABackend) {
  PyObject* size = m_render->GetMaxTextureSize();
  int w = 0, h = 0;
  ASSERT_TRUE(PyArg_ParseTuple(size, "ii", &w, &h));
  Py_DECREF(size);
  EXPECT_EQ(w, 2048);
  EXPECT_EQ(h, 2048);
  EXPECT_FALSE(m_render->SupportTextureFormat("ARGB"));
  EXPECT_FALSE(m_render->IsRunning());
  EXPECT_FALSE(m_render->Restore());
  EXPECT_FALSE(m_render->PauseDevice(true));
  EXPECT_EQ(m_render->GetRenderName(), nullptr);
  EXPECT_EQ(m_render->GetDeviceWindow(), nullptr);
  EXPECT_FALSE(m_render->SupportClearType());
  m_render->SetIsMoving(true);
  float sx = 0, sy = 0;
  PyObject* scale = m_render->GetBackbufferScaleFactor();
  ASSERT_TRUE(PyArg_ParseTuple(scale, "ff", &sx, &sy));
  Py_DECREF(scale);
  EXPECT_EQ(sx, 1.0f);
  EXPECT_EQ(sy, 1.0f);

  struct Case {
    const char* name;
    TexFormat code;
  } cases[] = {{"RGB", TEX_FMT_RGB}, {"A8", TEX_FMT_A8}, {"ARGB", TEX_FMT_ARGB}, {"AC16x", TEX_FMT_AC16},
               {"A", 0},         {"", 0},           {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(CRender::TextureFormatFromName(c.name), c.code) << (c.name ? c.name : "null");
}

TEST_F(HintsTest, ProjectionHelperMatchesTheMatrix) {
  PyObject* t = CRender::GetProjMatrix(0.7853982f, 1.5f, 1.0f, 100.0f);
  ASSERT_TRUE(PyTuple_Check(t));
  ASSERT_EQ(PyTuple_Size(t), 16);
  Matrix44f m;
  const float h = std::tan(0.7853982f / 2);
  m.define_ProjectionMatrixOffCenter(-h * 1.5f, h * 1.5f, -h, h, 1.0f, 100.0f, false);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(PyFloat_AsDouble(PyTuple_GetItem(t, i)), m.m[i]);
  Py_DECREF(t);
}

TEST_F(HintsTest, PauseResumeAndDeviceControlOnARunningThread) {
  ASSERT_TRUE(Start());
  TestBackend* backend = TestBackend::Last();
  PyObject* size = m_render->GetMaxTextureSize();
  int w = 0, h = 0;
  ASSERT_TRUE(PyArg_ParseTuple(size, "ii", &w, &h));
  Py_DECREF(size);
  EXPECT_EQ(w, 8192);
  size = m_render->GetWindowBufferSize();
  ASSERT_TRUE(PyArg_ParseTuple(size, "ii", &w, &h));
  Py_DECREF(size);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);

  m_render->Pause();
  EXPECT_FALSE(m_render->IsRunning());
  EXPECT_FALSE(m_render->IsRunning(true));
  m_render->Pause(false);
  EXPECT_TRUE(m_render->IsRunning());
  m_render->SetColor(1, 2, 3, 4);
  m_render->Pause(true, true);
  EXPECT_FALSE(m_render->IsRunning());
  m_render->Pause(false);

  // No device object on this backend: pausing it does nothing.
  EXPECT_FALSE(m_render->PauseDevice(true));
  EXPECT_FALSE(m_render->IsDevicePaused());
  EXPECT_TRUE(m_render->IsRunning());
  // Restore stops rendering and reports no restore.
  EXPECT_FALSE(m_render->Restore());
  EXPECT_FALSE(m_render->IsRunning());
  // Already windowed: pause and resume.
  EXPECT_TRUE(m_render->ToggleFullScreen(false));
  EXPECT_TRUE(m_render->IsRunning());
  EXPECT_EQ(backend->Count("DxSetFullScreen"), 0);

  // Backend queries pass straight through.
  EXPECT_STREQ(m_render->GetRenderName(), "TEST");
  EXPECT_FALSE(m_render->SupportClearType());
  EXPECT_EQ(backend->Count("GetClearTypeEffect"), 1);
  EXPECT_EQ(m_render->GetDeviceWindow(), nullptr);
  EXPECT_EQ(backend->Count("GetD3DDevice"), 1);
  EXPECT_EQ(backend->Count("DxGetDeviceWindow"), 0);
  m_render->SetIsMoving(true);
  EXPECT_EQ(backend->Count("SetIsMoving"), 1);
  void* bits = nullptr;
  int pitch = 0, bw = 0, bh = 0;
  EXPECT_EQ(m_render->LockBackBuffer(bits, pitch, bw, bh), E_FAIL);
  EXPECT_EQ(m_render->UnlockBackBuffer(), E_FAIL);

  m_render->Refresh();
  m_render->PushMaximumFrameLatency(3);
  m_render->PopMaximumFrameLatency();
  m_render->Close();
  EXPECT_FALSE(m_render->IsRunning());
}

}  // namespace
