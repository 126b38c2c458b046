// A renderer object on a headless window with the OpenGL backend, as the
// textures need one, and the drawing of a texture 1:1 for read-back.
#ifndef MODULES_SCENEGL_TESTS_TEXTURE_SUPPORT_H_
#define MODULES_SCENEGL_TESTS_TEXTURE_SUPPORT_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "modules/common/py_compat.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/tests/glx_draw_support.h"
#include "modules/scenegl/texture.h"
#include "testing/support/test_paths.h"

class CRenderTestAccess {
 public:
  static void SetBackend(CRender* r, IRender* backend) { r->m_pRender = backend; }
  static void SetWindow(CRender* r, void* window) { r->m_hWnd = window; }
  static void SetRenderTime(CRender* r, double t) { r->m_fRenderTime = t; }
  // The render thread's handling of a frame commit.
  static void Commit(CRender* r) { r->Commit(RENDER_CMD_COMMIT); }
  static void PlayWords(CRender* r, const std::vector<RenderWord>& words) {
    r->m_vFront = words;
    Replay(r);
  }
  static void SetDirty(CRender* r, bool on, tagRECT rect) {
    r->m_bDirtyRect = on;
    r->m_rcDirty = rect;
  }
  // Hands the recorded words to the front and replays them (the side
  // lists stay with the back until the renderer goes).
  static void Play(CRender* r) {
    r->m_vFront.swap(r->m_vBack);
    r->m_vBack.clear();
    r->m_nWritePos = 0;
    Replay(r);
  }
  // Composes the committed front again.
  static void Replay(CRender* r) {
    // As a composition starts: no texture bound, opaque white, full alpha,
    // the world as the frame before left it.
    for (CTexture*& slot : r->m_pTextures) slot = nullptr;
    r->m_bSlot0Ready = true;
    r->m_stkColor.Clear();
    r->m_stkAlpha.Clear();
    r->m_bWorldChanged = true;
    r->Replay(CRender::s_opHandlers);
  }
};

namespace scenegl_testing {

class TextureTest : public ::testing::Test {
 protected:
  static constexpr int kSize = 128;

  void SetUp() override {
    if (!Py_IsInitialized()) Py_InitializeEx(0);
    // llvmpipe rasterises on the drawing thread: its own worker threads
    // synchronise in code the thread sanitizer cannot see.
    setenv("LP_NUM_THREADS", "0", 0);
    std::string error;
    window = TestWindow::Headless(kSize, kSize, &error);
    ASSERT_TRUE(window) << error;
    backend.reset(new CGlxRender);
    ASSERT_TRUE(CreateOn(*backend, window->Handle()));
    backend->InitDeviceObjects();
    backend->DxNotifyMove();
    render = new CRender;
    CRenderTestAccess::SetBackend(render, backend.get());
    CRenderTestAccess::SetWindow(render, window->Handle());
    char dir[] = "/tmp/vx_texture_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    tmp = dir;
  }
  void TearDown() override {
    // As the render thread ends: the device objects go, then the live list,
    // then what was parked for this thread.
    if (backend) {
      backend->DeleteDeviceObjects();
      IHWResource::OnDeleteDeviceObjects(backend.get());
      IHWResource::FreeDeadResource(backend.get());
    }
    if (render) {
      CRenderTestAccess::SetBackend(render, nullptr);
      CRenderTestAccess::SetWindow(render, nullptr);
      delete render;
    }
    backend.reset();
    window.reset();
    if (Py_IsInitialized()) Py_FinalizeEx();
    if (!tmp.empty()) std::filesystem::remove_all(tmp);
  }

  // Draws the texture's top-left width x height at the window's origin and
  // reads it back as R, G, B, A rows, top row first.
  std::vector<unsigned char> Draw(CTexture* texture, int width, int height) {
    BeginPixelFrame(*backend, kSize, kSize, ARGB(0, 0, 0, 0));
    backend->DrawTexture(texture, 0, 0, static_cast<float>(width), static_cast<float>(height), 0, 0,
                         static_cast<float>(width), static_cast<float>(height));
    std::vector<unsigned char> out = ReadRows(width, height);
    backend->DxEndRender();
    return out;
  }

  // The window's top-left width x height as R, G, B, A rows, top row first.
  static std::vector<unsigned char> ReadRows(int width, int height) {
    std::vector<unsigned char> out(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int row = 0; row < height; ++row)
      glReadPixels(0, kSize - 1 - row, width, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data() + row * width * 4);
    return out;
  }

  // Runs the Pillow oracle; false when it fails.
  bool Oracle(const std::string& args) {
    int status = 0;
    RunCommand("/usr/bin/python3 " + vx_testing::SourcePath(SCENEGL_TESTS_DIR) + "/texture_oracle.py " + args, &status);
    return status == 0;
  }
  static std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

  // Largest difference between two byte rows of equal length; 256 when the
  // lengths differ.
  static int MaxDiff(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
  }

  std::unique_ptr<TestWindow> window;
  std::unique_ptr<CGlxRender> backend;
  CRender* render = nullptr;
  std::string tmp;
};

}  // namespace scenegl_testing

#endif  // MODULES_SCENEGL_TESTS_TEXTURE_SUPPORT_H_
