// A Python-side thread re-creating a mesh while the render thread draws,
// frees and restores it: every upload the backend makes is one whole
// geometry, never a mix of two.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "modules/scenegl/mesh.h"
#include "modules/scenegl/tests/glx_draw_support.h"
#include "modules/scenegl/tests/glx_mesh_support.h"

// Mesa's software driver guards what a share group holds with futex locks
// of its own, which ThreadSanitizer does not see; its code generator's locks
// (and the unwinder's, where it registers the code) order themselves.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "called_from_lib:swrast_dri.so\nrace:swrast_dri.so\ndeadlock:libLLVM\ndeadlock:libgcc_s\n";
}

namespace scenegl_testing {
namespace {

// The interpreter the renderer objects need, finalised after the last test.
class PythonEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { EnsureInterpreter(); }
  void TearDown() override { Py_FinalizeEx(); }
};
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new PythonEnvironment);

class GlxMeshConcurrencyTest : public GlxDrawTest {};

TEST_F(GlxMeshConcurrencyTest, CreateAgainstDrawsForTenSeconds) {
  BorrowingRenderer renderer(render.get());
  CGridMesh grid(renderer.get(), 0);
  ASSERT_EQ(1, grid.Create(40, 30, 2, 2, "PCU", 0));

  std::atomic<bool> stop{false};
  std::atomic<long> creates{0};
  std::thread creator([&] {
    int n = 2;
    while (!stop.load()) {
      n = n % 40 + 2;
      if (grid.Create(40, 30, n, n + 1, "PCU", n % 3 ? 0.0f : 2.0f) == 1) ++creates;
    }
  });

  BeginFrame();
  long draws = 0, torn = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    ASSERT_TRUE(grid.Render(ARGB()));
    ++draws;
    unsigned int vb = 0, ib = 0;
    ASSERT_TRUE(CGlxRender::MeshBuffers(&grid, &vb, &ib));
    GLint vertexBytes = 0, indexBytes = 0;
    glBindBuffer(GL_ARRAY_BUFFER, vb);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &vertexBytes);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib);
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &indexBytes);
    std::vector<int> indices(static_cast<size_t>(indexBytes) / sizeof(int));
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, indexBytes, indices.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    const int vertices = vertexBytes / 36;
    // The strip of a whole R x C grid: R x C vertices, its last index set.
    if (indices.empty() || *std::max_element(indices.begin(), indices.end()) != vertices - 1) ++torn;
    if (draws % 7 == 0) grid.FreeResource();
    if (draws % 11 == 0) grid.ApplyTexture("g_Tex0", 0, nullptr);
  }
  stop = true;
  creator.join();
  render->DxEndRender();
  grid.FreeResource();
  EXPECT_EQ(0, torn);
  EXPECT_GT(draws, 10);
  EXPECT_GT(creates.load(), 10);
  RecordProperty("draws", static_cast<int>(draws));
  RecordProperty("creates", static_cast<int>(creates.load()));
}

}  // namespace
}  // namespace scenegl_testing
