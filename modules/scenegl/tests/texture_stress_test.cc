// Ten seconds of a recording-side thread feeding dynamic, cell and file
// textures (asynchronous loads included) while the render side draws them,
// runs the commit's deferred cell updates and frees dead resources.
#include <atomic>
#include <chrono>
#include <thread>

#include "modules/scenegl/testing/image_buffer_double.h"
#include "modules/scenegl/tests/texture_support.h"
#include "modules/scenegl/texture_buffer.h"
#include "modules/scenegl/texture_cell.h"
#include "modules/scenegl/texture_file.h"

namespace scenegl_testing {
namespace {

class TextureStressTest : public TextureTest {};

TEST_F(TextureStressTest, UpdatesDrawsAndLoadersRunTogether) {
  const std::string png = tmp + "/p.png";
  ASSERT_TRUE(Oracle("png " + png + " 64 48"));
  auto* dynamic = new CDynamicTexture(render);
  ASSERT_TRUE(dynamic->Create(32, 32, TEX_FMT_ARGB, TXHINT_DYNAMIC));
  auto* cells = new CAutoCellTexture(render);
  cells->SetMaxCellSize(16);
  ASSERT_EQ(1, cells->Create(40, 40, "ARGB"));
  auto* file = new CFileTexture(render);
  ASSERT_TRUE(file->Create(Wide(png).c_str(), 64, 64, nullptr, false));
  auto* image = new ImageBufferDouble(40, 40, 4);

  std::atomic<bool> stop{false};
  std::atomic<long> updates{0};
  std::thread feeder([&] {
    std::vector<unsigned char> pixels(32 * 32 * 4);
    unsigned char value = 0;
    while (!stop) {
      std::fill(pixels.begin(), pixels.end(), ++value);
      dynamic->Update(pixels.data(), static_cast<int>(pixels.size()), 0, 0, 0, 0, 128, 32, 32);
      image->NewFrame([value](std::vector<unsigned char>& p) { std::fill(p.begin(), p.end(), value); });
      cells->Update(image, value % 2 == 0);
      if (value % 16 == 0) file->Create(Wide(png).c_str(), 64, 64, nullptr, true);
      ++updates;
    }
  });

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  long frames = 0;
  while (std::chrono::steady_clock::now() < end) {
    IHWResource::FreeDeadResource(backend.get());
    CAutoCellTexture::UpdateAllDirty();
    Draw(dynamic, 32, 32);
    cells->Apply(0);
    for (CCelledDynamicTexture* cell : cells->Cells()) cell->Apply(0);
    Draw(file, 8, 8);
    ++frames;
  }
  stop = true;
  feeder.join();
  EXPECT_GT(frames, 0);
  EXPECT_GT(updates.load(), 0);
  // A synchronous load waits for a running one, so no loader outlives the test.
  EXPECT_TRUE(file->Create(Wide(png).c_str(), 64, 64, nullptr, false));
  for (int i = 0; i < 100000 && file->GetRefCount() > 1; ++i) std::this_thread::yield();
  dynamic->Release();
  cells->Release();
  file->Release();
  image->Release();
}

}  // namespace
}  // namespace scenegl_testing
