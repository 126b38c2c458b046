// Frames recorded from fuzzer bytes on a renderer whose render thread replays
// them on the counting backend: arbitrary SetAnim offsets and ReuseSight
// indices against the last committed frame, among ordinary operations,
// sights and control flow. Every frame is committed and composed, so a
// target written where it must not be, or a replay that never ends, shows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/scenegl/fuzz/renderer_fixture.h"

namespace {

using scenegl_fuzz::Bytes;

struct Fixture : scenegl_fuzz::RendererFixture {
  std::vector<int32_t> sights;
};

Fixture& Shared() {
  static Fixture* fixture = new Fixture;
  return *fixture;
}

void RecordFrame(Fixture& f, Bytes& in) {
  CRender* r = f.render;
  r->BeginRender();
  r->DirtyRect(0, 0, 800, 600);
  std::vector<int32_t> opened, pushed;
  while (!in.Empty()) {
    switch (in.Byte() % 12) {
      case 0:
        r->SetAnim(f.capsule, in.Int());
        break;
      case 1: {
        const int32_t copy = r->ReuseSight(in.Byte() % 2 && !f.sights.empty() ? f.sights[in.Byte() % f.sights.size()]
                                                                                : in.Int());
        (void)copy;
        break;
      }
      case 2:
        opened.push_back(r->PushSight(in.Small(), in.Small(), in.Small(), in.Small(), in.Byte() & 1));
        pushed.push_back(opened.back());
        break;
      case 3:
        if (!opened.empty()) {
          r->PopSight();
          opened.pop_back();
        }
        break;
      case 4:
        r->DrawRect(in.Small(), in.Small(), in.Small(), in.Small());
        break;
      case 5:
        r->Translate(in.Small(), in.Small());
        break;
      case 6:
        r->Repeat(static_cast<int8_t>(in.Byte()) % 4);
        r->SetColor(255, in.Small(), 0, 0);
        r->EndRepeat();
        break;
      case 7:
        r->Loop(in.Byte() % 4, in.Byte() % 4, static_cast<int8_t>(in.Byte()) % 3);
        r->DrawLine(in.Small(), in.Small(), in.Small(), in.Small());
        r->EndLoop();
        break;
      case 8:
        r->BeginZSort();
        r->DrawRectEx(in.Small(), in.Small(), in.Small(), in.Small(), in.Small());
        r->EndZSort(in.Byte() & 1);
        break;
      case 9:
        r->DrawRectPie(in.Small(), in.Small(), in.Small(), in.Small(), in.Small(), in.Small());
        break;
      case 10:
        r->Trace("fuzz");
        break;
      default:
        r->Probe(in.Int());
        break;
    }
    if (in.Byte() == 0xFF) break;  // the rest goes to the next frame
  }
  while (!opened.empty()) {
    r->PopSight();
    opened.pop_back();
  }
  r->EndRender();
  f.sights = pushed;
  r->FrameUpdate();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Shared();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = Shared();
  Bytes in(data, size);
  // The second frame can copy sights of the first.
  scenegl_fuzz::RecordFrames(in, [&f](Bytes& frame) { RecordFrame(f, frame); });
  return 0;
}
