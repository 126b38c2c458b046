// One rendered 1280x720 texture through the texture source on Mesa's
// surfaceless EGL (llvmpipe): microseconds from the PushTexture call to the
// frame's arrival at the hub, that is the blit into the output texture and
// the read-back into a 'BGRA' buffer, without the pacing wait after it.
#include <GLES3/gl31.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "zorvik/capture/kplayer.h"
#include "zorvik/capture/tests/aven_double.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/platform/gl_context_egl.h"

namespace {

using Clock = std::chrono::steady_clock;

class StampingHub : public zorvik_test::PushCountingHub {
 public:
  void PushLongMFSample(int, void* pixelBuffer, void* ticket, long long) override {
    arrived.store(Clock::now().time_since_epoch().count());
    if (pixelBuffer) static_cast<vxrtc::PlatformPixelBuffer*>(pixelBuffer)->Release();
    if (ticket) static_cast<zorvik::CTicket*>(ticket)->Free();
  }
  std::atomic<Clock::rep> arrived{0};
};

void BM_PushTexture720p(benchmark::State& state) {
  SetLogMode(nullptr, false, false);
  std::unique_ptr<zorvik::GLContext> context(zorvik::GLContext::Create());
  if (!context || !context->MakeCurrent()) {
    state.SkipWithError("no surfaceless EGL context");
    return;
  }
  std::vector<uint8_t> rgba(1280 * 720 * 4, 200);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1280, 720, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  void* name = reinterpret_cast<void*>(static_cast<uintptr_t>(texture));

  StampingHub hub;
  IKPlayer* player = CreateKPlayer(1280, 720, 480, 480, 30);
  player->SetTargetFPS(30);
  player->SetAven(&hub);
  player->SetD3D9Manager(context.get());
  player->StartPlay(nullptr);
  player->PushTexture(name);  // makes the output texture
  for (auto _ : state) {
    const Clock::rep start = Clock::now().time_since_epoch().count();
    if (!player->PushTexture(name)) {
      state.SkipWithError("push refused");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::duration(hub.arrived.load() - start)).count());
  }
  player->ReleaseKPlayer();
  glDeleteTextures(1, &texture);
  context->ClearCurrent();
}
BENCHMARK(BM_PushTexture720p)->Iterations(60)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
