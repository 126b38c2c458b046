// Frames with stereo and VR scopes recorded from fuzzer bytes, whose end
// recorders get the bookmark their begin handed out, an outer scope's, or
// values the bytes make up. Every frame is committed and composed by a
// render thread on the counting backend, so a copy steered outside the frame,
// a write past the buffer or an unbalanced replay shows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/scenegl/fuzz/renderer_fixture.h"
#include "modules/scenegl/stereo_texture.h"
#include "modules/scenegl/testing/scripted_vr_presenter.h"
#include "modules/scenegl/transforms.h"

namespace {

using scenegl_fuzz::Bytes;

struct Fixture : scenegl_fuzz::RendererFixture {
  Fixture() {
    presenter.capabilities = vesk::IVRPresenter::kPoseDevice | vesk::IVRPresenter::kPresentFrames;
    stereo = new CStereoRenderTexture(render);
    stereo->Create(32, 32);
    vr = new CVRTexture(render, &presenter);
    transform = new CVRTransform(render, &presenter);
  }
  scenegl_testing::ScriptedVRPresenter presenter;
  CStereoRenderTexture* stereo;
  CVRTexture* vr;
  CVRTransform* transform;
};

Fixture& Shared() {
  static Fixture* fixture = new Fixture;
  return *fixture;
}

struct Open {
  bool vr;
  CRender::TwoEyeBookmark mark;
};

void Close(Fixture& f, Bytes& in, std::vector<Open>& open) {
  CRender* r = f.render;
  CRender::TwoEyeBookmark mark = open.back().mark;
  switch (in.Byte() % 4) {
    case 0:
      break;  // the true bookmark
    case 1:
      if (open.size() > 1) mark = open.front().mark;  // an outer scope's
      break;
    case 2:
      mark.start = in.Int();
      mark.eyeOffset = in.Int();
      break;
    default:
      mark.anims = in.Int();
      mark.resources = in.Int();
      mark.messages = in.Int();
      break;
  }
  // The wrong kind of end now and then.
  const bool vr = (in.Byte() % 8 == 0) ? !open.back().vr : open.back().vr;
  if (vr) {
    r->EndVR(f.vr, mark);
  } else {
    r->EndStereo(f.stereo, mark);
  }
  open.pop_back();
}

void RecordFrame(Fixture& f, Bytes& in) {
  CRender* r = f.render;
  r->BeginRender();
  r->DirtyRect(0, 0, 800, 600);
  std::vector<Open> open;
  while (!in.Empty()) {
    switch (in.Byte() % 9) {
      case 0:
        if (open.size() < 4) open.push_back(Open{false, r->BeginStereo(f.stereo)});
        break;
      case 1:
        if (open.size() < 4) open.push_back(Open{true, r->BeginVR(f.vr)});
        break;
      case 2:
        if (!open.empty()) Close(f, in, open);
        break;
      case 3:
        r->SetAnim(f.capsule, in.Byte() % 6);
        r->DrawRect(in.Small(), in.Small(), in.Small(), in.Small());
        break;
      case 4:
        r->TransformView(f.transform, in.Byte() & 1, in.Byte() & 1);
        break;
      case 5:
        r->Trace("eye");
        break;
      case 6:
        r->PushSight(in.Small(), in.Small(), in.Small(), in.Small(), in.Byte() & 1);
        r->DrawLine(in.Small(), in.Small(), in.Small(), in.Small());
        r->PopSight();
        break;
      case 7:
        r->PresentVRRender(f.vr);
        break;
      default:
        r->BeginZSort();
        r->DrawRectEx(in.Small(), in.Small(), in.Small(), in.Small(), in.Small());
        r->EndZSort(in.Byte() & 1);
        break;
    }
    if (in.Byte() == 0xFF) break;  // the rest goes to the next frame
  }
  while (!open.empty()) Close(f, in, open);
  r->EndRender();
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
  scenegl_fuzz::RecordFrames(in, [&f](Bytes& frame) { RecordFrame(f, frame); });
  return 0;
}
