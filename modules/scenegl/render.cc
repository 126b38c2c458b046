#include "modules/scenegl/render.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "modules/gfxsupport/kclock.h"
#include "modules/scenegl/mesh.h"
#include "modules/scenegl/texture.h"

namespace {

std::atomic<KClock*> g_pClock{nullptr};

}  // namespace

KCritSec IRender::s_csGlobal;
Matrix44f IRender::s_matIdentity;
Matrix44f IRender::s_matScale2D;

IRender::IRender() = default;

IRender::~IRender() = default;

HRESULT IRender::GetDeviceManager(void*& manager) {
  manager = nullptr;
  return E_FAIL;
}

void IRender::DeleteTexture(void** texture) {
  if (texture) reinterpret_cast<IUnknown*>(texture)->Release();
}

bool IRender::_BeginRender() {
  if (Is3D()) {
    if (m_bDeviceLost) {
      m_bDeviceLost = false;
      m_bWaitingForReset = true;
      m_bSkipEnd = true;
      return false;
    }
    if (m_bWaitingForReset) return false;
  }
  return DxBeginRender() >= 0;
}

bool IRender::_DrawDirty(const tagRECT* rect) { return DxDrawDirty(rect) >= 0; }

bool IRender::_EndRender() {
  for (int unit = 0; unit < 8; ++unit) SetTexture(unit, nullptr);
  for (CMesh* mesh : m_setFrameMeshes) mesh->ResetTextures();
  m_setFrameMeshes.clear();
  if (Is3D() && m_bSkipEnd) {
    m_bSkipEnd = false;
    return true;
  }
  DxEndRender();
  return true;
}

bool IRender::_Present(const tagRECT* rect, bool flag, int interval) {
  DxPresent(rect, flag, interval);
  return true;
}

void IRender::_NotifyMove(bool) { DxNotifyMove(); }

void IRender::ApplyTexture(int unit, CTexture* texture) {
  if (!texture) {
    SetTexture(unit, nullptr);
    SetTextureAlphaPremultiplied(unit, false);
    return;
  }
  SetTexture(unit, texture->GetTexture());
  SetTextureAlphaPremultiplied(unit, texture->IsAlphaPremultiplied());
  if (unit != 0) return;
  if (texture->IsOrginalRatio()) {
    if (!m_bTextureMatrixIdentity) SetTextureTransform(&s_matIdentity);
    m_bTextureMatrixIdentity = true;
  } else {
    s_matScale2D.m[0] = texture->GetExtentU();
    s_matScale2D.m[5] = texture->GetExtentV();
    SetTextureTransform(&s_matScale2D);
    m_bTextureMatrixIdentity = false;
  }
}

void IRender::ApplyMeshTexture(CMesh* mesh, const char* name, int unit, CTexture* texture) {
  // Names are UTF-8 here: no locale is ever set.
  std::vector<wchar_t> wide(name ? std::strlen(name) + 1 : 1, L'\0');
  if (name && std::mbstowcs(wide.data(), name, wide.size()) == static_cast<size_t>(-1)) wide[0] = L'\0';
  if (SetMeshTexture(mesh, wide.data(), unit, texture)) m_setFrameMeshes.insert(mesh);
}

void IRender::ShowClip2D(const tagRECT* rect) {
  const ARGB red(255, 255, 0, 0);
  const tagRECT strips[4] = {
      {rect->left, rect->top, rect->left + 1, rect->bottom},
      {rect->left, rect->top, rect->right, rect->top + 1},
      {rect->right - 1, rect->top, rect->right, rect->bottom},
      {rect->left, rect->bottom - 1, rect->right, rect->bottom},
  };
  ClearColor(4, strips, &red);
}

void IRender::SetClock(KClock* clock) { g_pClock.store(clock); }

double IRender::GetTime() {
  KClock* clock = g_pClock.load();
  if (clock) return clock->GetTime();
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Nanoseconds scaled to seconds, as the host tick count reads.
  return static_cast<double>(static_cast<uint64_t>(now.tv_sec) * 1000000000ull +
                             static_cast<uint64_t>(now.tv_nsec)) *
         1e-9;
}

int buffer_argb_2_argb(const unsigned char* src, int rowBytes, int, int rows, unsigned char* dst, int dstPitch) {
  if (rows <= 0 || rowBytes <= 0) return 0;
  for (int y = 0; y < rows; ++y) {
    std::memcpy(dst + static_cast<ptrdiff_t>(y) * dstPitch, src + static_cast<ptrdiff_t>(y) * rowBytes,
                static_cast<size_t>(rowBytes));
  }
  return rows;
}

int buffer_argb_2_argb_repeat(const unsigned char* src, int rowBytes, int width, int rows, unsigned char* dst,
                              int dstPitch, int, int dstRows) {
  if (rows <= 0 || rowBytes <= 0) return 0;
  const int pixel = width > 0 ? rowBytes / width : 0;
  // The edge pixel goes in only when the row has room for all of it.
  const bool edgePixel = pixel > 0 && dstPitch >= rowBytes + pixel;
  const size_t rowCopy = static_cast<size_t>(rowBytes) + (edgePixel ? pixel : 0);
  for (int y = 0; y < rows; ++y) {
    unsigned char* row = dst + static_cast<ptrdiff_t>(y) * dstPitch;
    std::memcpy(row, src + static_cast<ptrdiff_t>(y) * rowBytes, static_cast<size_t>(rowBytes));
    if (edgePixel) std::memcpy(row + rowBytes, row + rowBytes - pixel, static_cast<size_t>(pixel));
  }
  if (dstRows > rows) {
    unsigned char* last = dst + static_cast<ptrdiff_t>(rows - 1) * dstPitch;
    std::memcpy(last + dstPitch, last, rowCopy);
  }
  return rows;
}

int buffer_argb_2_a(const unsigned char* src, int srcPitch, int width, int height, unsigned char* dst,
                    int dstPitch) {
  if (height <= 0 || width <= 0) return 0;
  for (int y = 0; y < height; ++y) {
    const unsigned char* in = src + static_cast<ptrdiff_t>(y) * srcPitch;
    unsigned char* out = dst + static_cast<ptrdiff_t>(y) * dstPitch;
    for (int x = 0; x < width; ++x) out[x] = in[4 * x + 3];
  }
  return height;
}
