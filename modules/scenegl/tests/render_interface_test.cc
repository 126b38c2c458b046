// The backend interface: its slot order (called by position across
// libraries), what IRender does for a backend that does not override an
// operation, the frame steps, texture binding, the clock and the pixel
// copies.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "modules/gfxsupport/kclock.h"
#include "modules/scenegl/mesh.h"
#include "modules/scenegl/render.h"
#include "modules/scenegl/tests/test_backend.h"
#include "testing/support/vtable_slot.h"

namespace {

typedef bool (IRender::*LockBits)(void**, void*&, int&, unsigned int, unsigned int);
typedef bool (IRender::*LockRect)(void**, LockedRect*, const tagRECT*);
typedef bool (IRender::*EffectOne)(CEffect*, const char*, unsigned int);
typedef bool (IRender::*EffectTwo)(CEffect*, const char*, int, const char*, int);

TEST(RenderInterfaceTest, SlotOrder) {
  struct Row {
    long slot;
    long actual;
    const char* name;
  };
#define SLOT(n, member) Row{n, VtableSlot(member), #member}
  const Row rows[] = {
      SLOT(0, &IRender::LockBackBuffer), SLOT(1, &IRender::UnlockBackBuffer), SLOT(2, &IRender::GetName),
      SLOT(3, &IRender::Is3D), SLOT(4, &IRender::GetHWND), SLOT(5, &IRender::GetMonitor),
      SLOT(6, &IRender::GetD3D), SLOT(7, &IRender::GetD3DDevice), SLOT(8, &IRender::GetDDraw),
      SLOT(9, &IRender::GetPrimarySurface), SLOT(10, &IRender::GetDeviceManager),
      SLOT(11, &IRender::LockRenderTarget), SLOT(12, &IRender::UnlockRenderTarget),
      SLOT(13, &IRender::SetRenderDeviceHint), SLOT(14, &IRender::IsPower2), SLOT(15, &IRender::IsSquareOnly),
      SLOT(16, &IRender::SupportHWClipPlane), SLOT(17, &IRender::SupportHWScissor),
      SLOT(18, &IRender::SupportA8Texture), SLOT(19, &IRender::SupportTextureFormat),
      SLOT(20, &IRender::SupportDirtySwap), SLOT(21, &IRender::SupportVertexColor),
      SLOT(22, &IRender::SupportMultiRenderTarget), SLOT(23, &IRender::SupportHWDirty),
      SLOT(24, &IRender::MaxTextureWidth), SLOT(25, &IRender::MaxTextureHeight),
      SLOT(26, &IRender::SupportAntiAliasLine), SLOT(27, &IRender::DxDrawLinePrimitive),
      SLOT(28, &IRender::DxDrawRectPrimitive), SLOT(29, &IRender::BeginRenderTexture),
      SLOT(30, &IRender::RestoreRenderTexture), SLOT(31, &IRender::EndRenderTexture),
      SLOT(32, &IRender::BeginStereoRenderTexture), SLOT(33, &IRender::EndStereoRenderTexture),
      SLOT(34, &IRender::SetTexture), SLOT(35, &IRender::SetProjTransform), SLOT(36, &IRender::SetViewTransform),
      SLOT(37, &IRender::SetWorldTransform), SLOT(38, &IRender::SetTextureTransform),
      SLOT(39, &IRender::SetViewport), SLOT(40, &IRender::SetRenderView), SLOT(41, &IRender::DxGetImageSize),
      // 42 and 43: the destructor.
      SLOT(44, &IRender::QueryD3DDeviceInterface), SLOT(45, &IRender::QueryGlxContext),
      SLOT(46, &IRender::QueryTextureNativeInterface), SLOT(47, &IRender::QueryTextureGlxId),
      SLOT(48, &IRender::texture_static_cast), SLOT(49, &IRender::IsTextureCrossDevice),
      SLOT(50, &IRender::ActivateTextureSlot), SLOT(51, &IRender::CreateTexture),
      SLOT(52, &IRender::CreateSharedTexture), SLOT(53, &IRender::CreateTextureFromFile),
      SLOT(54, &IRender::CreateTextureFromFileInMemory), SLOT(55, &IRender::UpdateTexture),
      SLOT(56, &IRender::DeleteTexture), SLOT(57, &IRender::ClearTexture),
      SLOT(58, static_cast<LockBits>(&IRender::LockTexture)), SLOT(59, static_cast<LockRect>(&IRender::LockTexture)),
      SLOT(60, &IRender::UnlockTexture), SLOT(61, &IRender::GetTextureSize),
      SLOT(62, &IRender::SetTexturePointFilter), SLOT(63, &IRender::SetTextureLinearFilter),
      SLOT(64, &IRender::SetTextureAlphaPremultiplied), SLOT(65, &IRender::RefreshTextures),
      SLOT(66, &IRender::GetFreeMemory), SLOT(67, &IRender::GetRefreshRate),
      SLOT(68, &IRender::GetRenderTextureData), SLOT(69, &IRender::SaveRenderTextureData),
      SLOT(70, static_cast<EffectOne>(&IRender::CreateEffect)),
      SLOT(71, static_cast<EffectTwo>(&IRender::CreateEffect)), SLOT(72, &IRender::CreateEffectFromFile),
      SLOT(73, &IRender::CreateEffectFromResource), SLOT(74, &IRender::PushEffect), SLOT(75, &IRender::PopEffect),
      SLOT(76, &IRender::BeginEffectPass), SLOT(77, &IRender::EndEffectPass), SLOT(78, &IRender::SetInt),
      SLOT(79, &IRender::SetFloat), SLOT(80, &IRender::SetVec4), SLOT(81, &IRender::SetVec3),
      SLOT(82, &IRender::SetVec2), SLOT(83, &IRender::SetMat4), SLOT(84, &IRender::SetMat3),
      SLOT(85, &IRender::SetMat2), SLOT(86, &IRender::GetEffectHandle), SLOT(87, &IRender::SetTechnique),
      SLOT(88, &IRender::GetEffectTechniqueHandle), SLOT(89, &IRender::GetTopEffect),
      SLOT(90, &IRender::InitClearTypeEffect), SLOT(91, &IRender::DeleteClearTypeEffect),
      SLOT(92, &IRender::GetClearTypeEffect), SLOT(93, &IRender::DeleteAntiAliasLineEffect),
      SLOT(94, &IRender::InitAntiAliasLineEffect), SLOT(95, &IRender::GetAntiAliasLineEffect),
      SLOT(96, &IRender::LoadMesh), SLOT(97, &IRender::UnloadMesh), SLOT(98, &IRender::SetMeshTexture),
      SLOT(99, &IRender::ResetMeshTextures), SLOT(100, &IRender::DrawFileMesh), SLOT(101, &IRender::CreateMesh),
      SLOT(102, &IRender::DestroyMesh), SLOT(103, &IRender::DrawBufferMesh), SLOT(104, &IRender::DrawTexture),
      SLOT(105, &IRender::WaitForDeviceReady), SLOT(106, &IRender::Create), SLOT(107, &IRender::Close),
      SLOT(108, &IRender::InitDeviceObjects), SLOT(109, &IRender::DeleteDeviceObjects),
      SLOT(110, &IRender::InitDeviceStates), SLOT(111, &IRender::RemoveDevice), SLOT(112, &IRender::DxResetState),
      SLOT(113, &IRender::DxIsBackbufferLost), SLOT(114, &IRender::DxIsFullScreen),
      SLOT(115, &IRender::DxIsOverlayPresent), SLOT(116, &IRender::DxIsFlipExPresent),
      SLOT(117, &IRender::DxIsFullscreenBackbuffer), SLOT(118, &IRender::DxSetFullScreen),
      SLOT(119, &IRender::DxGetWindowRect), SLOT(120, &IRender::DxGetBufferSize), SLOT(121, &IRender::DxGetRender),
      SLOT(122, &IRender::DxGetDeviceWindow), SLOT(123, &IRender::DxGetShowFrameTime),
      SLOT(124, &IRender::DxTestDeviceLost), SLOT(125, &IRender::DxSetRenderTarget),
      SLOT(126, &IRender::DxBeginRender), SLOT(127, &IRender::DxDrawDirty), SLOT(128, &IRender::DxEndRender),
      SLOT(129, &IRender::DxPresent), SLOT(130, &IRender::DxWaitForVBlank), SLOT(131, &IRender::DxNotifyMove),
      SLOT(132, &IRender::DxResizeBuffer), SLOT(133, &IRender::ClearColor), SLOT(134, &IRender::ClearZ),
      SLOT(135, &IRender::EnableZ), SLOT(136, &IRender::ColorMask), SLOT(137, &IRender::SetCullMode),
      SLOT(138, &IRender::Flush), SLOT(139, &IRender::EnableLight), SLOT(140, &IRender::SetLight),
      SLOT(141, &IRender::SetClip2D), SLOT(142, &IRender::SetClip3D), SLOT(143, &IRender::SetLineWidth),
      SLOT(144, &IRender::SetIsMoving), SLOT(145, &IRender::UsePassiveMode),
      SLOT(146, &IRender::EnableAntiAliasLine), SLOT(147, &IRender::PushMaximumFrameLatency),
      SLOT(148, &IRender::PopMaximumFrameLatency), SLOT(149, &IRender::SetBlendFunc),
      SLOT(150, &IRender::GetBlendFunc), SLOT(151, &IRender::MapBlendFunc), SLOT(152, &IRender::SetZTestFunc),
      SLOT(153, &IRender::GetZTestFunc), SLOT(154, &IRender::MapZTestFunc),
  };
#undef SLOT
  EXPECT_EQ(153u, sizeof(rows) / sizeof(rows[0]));  // 155 slots less the destructor's two
  for (const Row& row : rows) EXPECT_EQ(row.slot, row.actual) << row.name;
  EXPECT_EQ(4u, sizeof(ARGB));
  EXPECT_EQ(32u, sizeof(tagRECT));
  EXPECT_EQ(0xFF102030ul, static_cast<unsigned long>(ARGB(0xFF, 0x10, 0x20, 0x30)));
  const ARGB colour(0x80102030ul);
  unsigned char bytes[4];
  std::memcpy(bytes, &colour, 4);
  EXPECT_EQ(0x30, bytes[0]);  // blue lowest
  EXPECT_EQ(0x80, bytes[3]);
}

// Counts its releases, standing in for a backend's native texture.
class CountedNative : public IUnknown {
 public:
  vesk::ULONG Release() override { return ++releases; }
  int releases = 0;
};

TEST(RenderInterfaceTest, DefaultsOfTheBase) {
  TestBackend b;
  void* manager = &b;
  EXPECT_EQ(E_FAIL, b.IRender::GetDeviceManager(manager));
  EXPECT_EQ(nullptr, manager);
  unsigned int w = 7, h = 9;
  IUnknown* unknown = nullptr;
  void** texture = nullptr;
  const struct {
    const char* name;
    long long actual;
    long long expected;
  } rows[] = {
      {"GetHWND", b.GetHWND() != nullptr, 0},
      {"GetMonitor", b.GetMonitor() != nullptr, 0},
      {"SetRenderDeviceHint", b.IRender::SetRenderDeviceHint("x", nullptr), 0},
      {"SupportDirtySwap", b.IRender::SupportDirtySwap(), 1},
      {"SupportVertexColor", b.IRender::SupportVertexColor(), 0},
      {"SupportMultiRenderTarget", b.IRender::SupportMultiRenderTarget(), 1},
      {"SupportHWDirty", b.IRender::SupportHWDirty(), 1},
      {"SupportAntiAliasLine", b.IRender::SupportAntiAliasLine(), 0},
      {"DxGetImageSize", b.IRender::DxGetImageSize(L"x.dds", w, h), 0},
      {"QueryGlxContext", b.IRender::QueryGlxContext(nullptr), E_NOTIMPL},
      {"QueryTextureNativeInterface", b.IRender::QueryTextureNativeInterface(nullptr, &unknown), E_NOTIMPL},
      {"QueryTextureGlxId", b.IRender::QueryTextureGlxId(nullptr, nullptr), E_NOTIMPL},
      {"texture_static_cast", b.IRender::texture_static_cast(nullptr) != nullptr, 0},
      {"IsTextureCrossDevice", b.IRender::IsTextureCrossDevice(nullptr), 0},
      {"ActivateTextureSlot", b.IRender::ActivateTextureSlot(1), E_NOTIMPL},
      {"CreateSharedTexture", b.IRender::CreateSharedTexture(texture, unknown), static_cast<HRESULT>(0xFFFFFFFFu)},
      {"LoadMesh", b.IRender::LoadMesh(nullptr, L"a", L"b"), 0},
      {"SetMeshTexture", b.IRender::SetMeshTexture(nullptr, nullptr, 0, nullptr), 0},
      {"CreateMesh", b.IRender::CreateMesh(nullptr, 0, 0, nullptr, 0, nullptr), 0},
      {"WaitForDeviceReady", b.IRender::WaitForDeviceReady(10), 1},
      {"DxPresent", b.IRender::DxPresent(nullptr, false, 1), 0},
      {"DxWaitForVBlank", b.IRender::DxWaitForVBlank(0), 0},
      {"UsePassiveMode", b.IRender::UsePassiveMode(nullptr), 0},
  };
  for (const auto& row : rows) EXPECT_EQ(row.expected, row.actual) << row.name;
  EXPECT_EQ(7u, w);
  EXPECT_EQ(9u, h);

  CountedNative native;
  b.IRender::DeleteTexture(reinterpret_cast<void**>(static_cast<IUnknown*>(&native)));
  b.IRender::DeleteTexture(nullptr);
  EXPECT_EQ(1, native.releases);
}

// Frame steps on the base: one row per device situation, each a begin, an
// end, and a second begin.
TEST(RenderInterfaceTest, FrameSteps) {
  const struct {
    const char* name;
    bool is3D;
    bool lost;
    HRESULT beginResult;
    bool firstBegin;
    bool secondBegin;
    int endReachesBackend;
  } rows[] = {
      {"healthy 3D device", true, false, 0, true, true, 1},
      {"lost 3D device: lost, then waiting for reset", true, true, 0, false, false, 0},
      {"lost flag on a 2D backend is not consulted", false, true, 0, true, true, 1},
      {"backend refuses the frame", true, false, E_FAIL, false, false, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TestBackend b;
    b.is3D = row.is3D;
    b.beginResult = row.beginResult;
    if (row.lost) b.LoseDevice();
    EXPECT_EQ(row.firstBegin, b._BeginRender());
    EXPECT_TRUE(b._EndRender());
    EXPECT_EQ(row.endReachesBackend, b.Count("DxEndRender"));
    EXPECT_EQ(row.secondBegin, b._BeginRender());
    // Every end unbinds all eight units, bound or not.
    ASSERT_EQ(8u, b.boundTextures.size());
    for (int unit = 0; unit < 8; ++unit) {
      EXPECT_EQ(unit, b.boundTextures[unit].first);
      EXPECT_EQ(nullptr, b.boundTextures[unit].second);
    }
  }

  // Create clears the waiting state; the lost frame's end skipped only once.
  TestBackend b;
  b.LoseDevice();
  EXPECT_FALSE(b._BeginRender());
  EXPECT_TRUE(b.WaitingForReset());
  b.Create(nullptr, true, false, true, false, false, 0, 0, 15, 0, 0, 5000, true, false, false, false, true, false,
           false);
  EXPECT_FALSE(b.WaitingForReset());
  EXPECT_TRUE(b._BeginRender());
  b._EndRender();
  EXPECT_EQ(1, b.Count("DxEndRender"));

  // Present reports success whatever the backend answers; move re-reads.
  EXPECT_TRUE(b._Present(nullptr, false, 1));
  b._NotifyMove(false);
  EXPECT_EQ(1, b.Count("DxNotifyMove"));
  EXPECT_TRUE(b._DrawDirty(nullptr));
}

class PlainMesh : public CMesh {
 public:
  PlainMesh() : CMesh(nullptr, 0) {}
};

TEST(RenderInterfaceTest, MeshesTexturedInAFrameAreResetAtItsEnd) {
  TestBackend b;
  PlainMesh mesh;
  mesh.ApplyTexture("diffuse", 0, nullptr);
  b.ApplyMeshTexture(&mesh, "diffuse", 0, nullptr);
  EXPECT_EQ(0u, b.FrameMeshes());  // the backend refused it
  b.meshTextureResult = true;
  b.ApplyMeshTexture(&mesh, "diffuse", 0, nullptr);
  EXPECT_EQ(1u, b.FrameMeshes());
  b._EndRender();
  EXPECT_EQ(0u, b.FrameMeshes());
  EXPECT_TRUE(mesh.GetTextureMap()->empty());
  EXPECT_EQ(2, b.Count("SetMeshTexture"));
}

TEST(RenderInterfaceTest, ApplyTextureTouchesTheMatrixOnlyForUnitZero) {
  TestBackend b;
  void** native = reinterpret_cast<void**>(0x1234);
  TestTexture original(true, 1.0f, 1.0f, true, native);
  TestTexture padded(false, 0.5f, 0.25f, false, native);

  b.ApplyTexture(1, &padded);
  b.ApplyTexture(0, nullptr);
  EXPECT_EQ(0, b.Count("SetTextureTransform"));
  ASSERT_EQ(2u, b.boundTextures.size());
  EXPECT_EQ(native, b.boundTextures[0].second);
  EXPECT_EQ(nullptr, b.boundTextures[1].second);
  EXPECT_FALSE(b.premultiplied[1].second);

  // The identity is already loaded: nothing to do for an original-ratio one.
  b.ApplyTexture(0, &original);
  EXPECT_EQ(0, b.Count("SetTextureTransform"));
  EXPECT_TRUE(b.premultiplied.back().second);

  b.ApplyTexture(0, &padded);
  EXPECT_EQ(1, b.Count("SetTextureTransform"));
  EXPECT_FLOAT_EQ(0.5f, b.lastTextureTransform.m[0]);
  EXPECT_FLOAT_EQ(0.25f, b.lastTextureTransform.m[5]);

  b.ApplyTexture(0, &original);
  b.ApplyTexture(0, &original);
  EXPECT_EQ(2, b.Count("SetTextureTransform"));
  EXPECT_FLOAT_EQ(1.0f, b.lastTextureTransform.m[0]);
}

TEST(RenderInterfaceTest, ShowClip2DClearsTheFourEdges) {
  TestBackend b;
  const tagRECT rect{10, 20, 110, 70};
  b.ShowClip2D(&rect);
  ASSERT_EQ(4u, b.clearedRects.size());
  const tagRECT expected[4] = {{10, 20, 11, 70}, {10, 20, 110, 21}, {109, 20, 110, 70}, {10, 69, 110, 70}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(expected[i].left, b.clearedRects[i].left) << i;
    EXPECT_EQ(expected[i].top, b.clearedRects[i].top) << i;
    EXPECT_EQ(expected[i].right, b.clearedRects[i].right) << i;
    EXPECT_EQ(expected[i].bottom, b.clearedRects[i].bottom) << i;
  }
}

TEST(RenderInterfaceTest, RenderClockFollowsTheClockSetLast) {
  KClock clock;
  clock.Pause();
  clock.Reset();
  clock.Step(42.5);
  IRender::SetClock(&clock);
  EXPECT_DOUBLE_EQ(42.5, IRender::GetTime());
  clock.Step(1.0);
  EXPECT_DOUBLE_EQ(43.5, IRender::GetTime());
  IRender::SetClock(nullptr);
  const double before = KClock::HostTime();
  const double now = IRender::GetTime();
  const double after = KClock::HostTime();
  EXPECT_LE(before, now);
  EXPECT_GE(after, now);
}

std::vector<unsigned char> Pixels(int count) {
  std::vector<unsigned char> p(static_cast<size_t>(count) * 4);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<unsigned char>(i + 1);
  return p;
}

TEST(RenderInterfaceTest, PixelCopies) {
  // 2 x 2 source, rows of 8 bytes.
  const std::vector<unsigned char> src = Pixels(4);
  const unsigned char kFill = 0xEE;

  {
    std::vector<unsigned char> dst(2 * 12, kFill);
    EXPECT_EQ(2, buffer_argb_2_argb(src.data(), 8, 2, 2, dst.data(), 12));
    EXPECT_EQ(0, std::memcmp(dst.data(), src.data(), 8));
    EXPECT_EQ(0, std::memcmp(dst.data() + 12, src.data() + 8, 8));
    EXPECT_EQ(kFill, dst[8]);
  }
  const struct {
    const char* name;
    int dstPitch;
    int dstRows;
    bool edgePixel;
    bool edgeRow;
  } rows[] = {
      {"pitch equal to the row adds no pixel, rows equal add no row", 8, 2, false, false},
      {"room for one more pixel and one more row", 12, 3, true, true},
      {"room for a pixel only", 12, 2, true, false},
      {"room for a row only", 8, 3, false, true},
      {"pitch too short for a whole pixel adds none", 10, 2, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<unsigned char> dst(static_cast<size_t>(row.dstPitch) * 4, kFill);
    EXPECT_EQ(2, buffer_argb_2_argb_repeat(src.data(), 8, 2, 2, dst.data(), row.dstPitch, 0, row.dstRows));
    for (int y = 0; y < 2; ++y) {
      const unsigned char* out = dst.data() + y * row.dstPitch;
      EXPECT_EQ(0, std::memcmp(out, src.data() + y * 8, 8));
      if (row.edgePixel) {
        EXPECT_EQ(0, std::memcmp(out + 8, src.data() + y * 8 + 4, 4));
      } else if (row.dstPitch > 8) {
        EXPECT_EQ(kFill, out[8]);
      }
    }
    const unsigned char* third = dst.data() + 2 * row.dstPitch;
    if (row.edgeRow) {
      EXPECT_EQ(0, std::memcmp(third, dst.data() + row.dstPitch, row.edgePixel ? 12 : 8));
    } else {
      EXPECT_EQ(kFill, third[0]);
    }
  }
  {
    std::vector<unsigned char> dst(16, kFill);
    // No rows: nothing to repeat, nothing written.
    EXPECT_EQ(0, buffer_argb_2_argb_repeat(src.data(), 8, 2, 0, dst.data(), 8, 0, 2));
    EXPECT_EQ(kFill, dst[0]);
    // No width: no pixel size, so rows are copied without an edge pixel.
    std::vector<unsigned char> wide(2 * 12, kFill);
    EXPECT_EQ(2, buffer_argb_2_argb_repeat(src.data(), 8, 0, 2, wide.data(), 12, 0, 2));
    EXPECT_EQ(kFill, wide[8]);
  }
  {
    // Alpha is the fourth byte of each pixel.
    std::vector<unsigned char> dst(2 * 3, kFill);
    EXPECT_EQ(2, buffer_argb_2_a(src.data(), 8, 2, 2, dst.data(), 3));
    const unsigned char expected[6] = {4, 8, kFill, 12, 16, kFill};
    EXPECT_EQ(0, std::memcmp(expected, dst.data(), 6));
    EXPECT_EQ(0, buffer_argb_2_a(src.data(), 8, 0, 2, dst.data(), 3));
  }
}

}  // namespace
