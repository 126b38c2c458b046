/*
 * Implements the base texture: its backend handle, its reported size, its margins and scale, and
 * its recovery when video memory runs out. The backend and the window come from the renderer, and
 * most methods fall back to a neutral answer when either is absent. Sizes pass through GetSize(),
 * which applies the window's scale for DPI-aware textures, so margins are measured in the same
 * units. The plain functions at the end give callers that hold only an untyped pointer access to
 * the same methods.
 */
#include "modules/scenegl/texture.h"

#include <cstddef>

#include "modules/common/py_callback.h"
#include "modules/gfxsupport/render_config.h"
#include "modules/gfxsupport/window_glue.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/render.h"
#include "modules/scenegl/texture_shared.h"
#include "modules/scenegl/transforms.h"
#include "vesk/interpolator/interpolator.h"
#include "vesk/interpolator/simple_interpolators.h"

// Held by ForceRestoreResouce() for its whole loop, so one texture at a time reclaims memory and
// retries.
KCritSec CTexture::s_csTexture;

unsigned int BytesPerPixelFromTextureFormat(TexFormat format) {
  if (format == TEX_FMT_A8) return 1;
  if (format == TEX_FMT_AC16) return 8;
  return 4;
}

TexFormat TextureFormatCode(const char* name) { return CRender::TextureFormatFromName(name); }

CTexture::CTexture(CRender* render, int n)
    : IHWResource(render, n), m_nFormat(TEX_FMT_ARGB), m_pCRender(render) {}

CTexture::~CTexture() {
  DeleteBackendTexture();
  delete[] m_pMargin;
}

void CTexture::DeleteBackendTexture() {
  IRender* backend = GetRender();
  if (m_pTexture && backend) backend->DeleteTexture(m_pTexture);
  // Cleared so that a second call, such as the one from the destructor, does not delete the same
  // handle twice.
  m_pTexture = nullptr;
}

// Hands back a new Python object through value and its label as the result. Items not known here
// go to the base class.
const char* CTexture::Spy2(SpyResourceFlag item, _object*& value) {
  switch (item) {
    case SPY_TEX_BUFSIZE:
      value = PyLong_FromUnsignedLong(GetBufferSize());
      return "tex_bufsize";
    case SPY_TEX_SIZE:
      value = Py_BuildValue("(ii)", static_cast<int>(m_nWidth), static_cast<int>(m_nHeight));
      return "tex_size";
    case SPY_TEX_NAME:
      value = PyUnicode_FromWideChar(m_strName.c_str(), static_cast<Py_ssize_t>(m_strName.size()));
      return "tex_name";
    default:
      return IHWResource::Spy2(item, value);
  }
}

void CTexture::GetScaleFactor(float& x, float& y) const {
  x = y = 1.0f;
  const vesk::WindowGlue* glue = vesk::WindowGlueOf(m_pCRender ? m_pCRender->GetWnd() : nullptr);
  // The glue table may be absent or too short to contain backingScale, so its extent is checked
  // before the member is read.
  if (!vesk::WindowGlueHas(glue, offsetof(vesk::WindowGlue, backingScale)) || !glue->backingScale) return;
  float sx = 1.0f, sy = 1.0f;
  glue->backingScale(m_pCRender->GetWnd(), &sx, &sy);
  // A window that answers nonsense counts as unscaled.
  if (sx > 0) x = sx;
  if (sy > 0) y = sy;
}

void CTexture::GetSize(unsigned int& width, unsigned int& height) {
  width = m_nWidth;
  height = m_nHeight;
  if (!m_bDpiAware) return;
  float sx, sy;
  GetScaleFactor(sx, sy);
  // The fraction is dropped: 101 pixels at a scale of 2 are reported as 50.
  width = static_cast<unsigned int>(width / sx);
  height = static_cast<unsigned int>(height / sy);
}

_object* CTexture::GetSize() {
  unsigned int width, height;
  GetSize(width, height);
  return Py_BuildValue("(ii)", static_cast<int>(width), static_cast<int>(height));
}

bool CTexture::Apply(int slot) {
  if (GetRender()) GetRender()->ApplyTexture(slot, this);
  return true;
}

unsigned long CTexture::GetRequireBufferSize() {
  // The cast comes first so that the product is computed as unsigned long. A 256 x 256 ARGB
  // texture needs 262144 bytes.
  return static_cast<unsigned long>(m_nWidth) * m_nHeight * BytesPerPixelFromTextureFormat(m_nFormat);
}

unsigned int CTexture::GetBufferSize() {
  IRender* backend = GetRender();
  return m_pTexture && backend ? backend->GetTextureSize(m_pTexture) : 0;
}

// Frees video memory and retries the restore until the texture exists, nothing more can be
// reclaimed, or the failure is not the -2 that a retry can help. Each round asks for twice as
// much: 262144 bytes, then 524288.
void CTexture::ForceRestoreResouce(unsigned int level) {
  if (!g_Config.AutoRecoverVRAM || !m_pCRender) return;
  unsigned long request = GetRequireBufferSize();
  if (request == 0) return;
  KAutoLock lock(s_csTexture);
  IHWResource::s_bLowVRAM = true;
  for (;;) {
    const bool reclaimed = m_pCRender->RequestVRAM(request, level);
    // Cleared before each attempt, so the test below sees this attempt's result and not the
    // previous one.
    m_nCreateResult = 0;
    RestoreResource();
    // Memory cannot help a texture whose source is missing or bad.
    if (GetTexture() || !reclaimed || m_nCreateResult != -2) return;
    request *= 2;
  }
}

void CTexture::SetMargin(float left, float top, float right, float bottom) {
  float* old = m_pMargin;
  // Written as negated comparisons so that NaN counts as no margin too. When no side is positive,
  // the array is dropped and a null pointer means no margins.
  if (!(left > 0) && !(top > 0) && !(right > 0) && !(bottom > 0)) {
    m_pMargin = nullptr;
    delete[] old;
    return;
  }
  unsigned int width, height;
  GetSize(width, height);
  const float w = width ? static_cast<float>(width) : 1.0f;
  const float h = height ? static_cast<float>(height) : 1.0f;
  // The first four values are the margins as given; the last four are positions as fractions of
  // the size at this moment. On a 100-wide texture, left 10 gives 0.1 and right 20 gives 1 - 0.2 =
  // 0.8.
  float* margin = new float[8]{left,
                               top,
                               right,
                               bottom,
                               left > 0 ? left / w : 0.0f,
                               top > 0 ? top / h : 0.0f,
                               right > 0 ? 1.0f - right / w : 1.0f,
                               bottom > 0 ? 1.0f - bottom / h : 1.0f};
  // The new array is in place before the old one is freed, so the member never points at freed
  // memory.
  m_pMargin = margin;
  delete[] old;
}

void CTexture::SetScale(float x, float y) {
  // One bad factor rejects both, so the previous pair stays whole; NaN is rejected as well.
  if (!(x > 0) || !(y > 0)) return;
  m_fScaleX = x;
  m_fScaleY = y;
}

IInterpolatorTexture::~IInterpolatorTexture() {
  if (m_pInterpolator) m_pInterpolator->Release();
}

void IInterpolatorTexture::BumpInterpolator() {
  // Only a NullInterpolator is changed, by adding 1 to its value; for other kinds, or none, the
  // cast gives null and nothing happens.
  if (auto* null = dynamic_cast<NullInterpolator*>(m_pInterpolator)) null->SetValue(null->GetValue() + 1.0f);
}

IInterpolatorTransform::~IInterpolatorTransform() {
  if (m_pInterpolator) m_pInterpolator->Release();
}

// Here, beside the other exports, so the module always links it.
CCallbackTexture* CreateCallbackTexture(CRender* render, ICallbackBuffer* buffer) {
  return new CCallbackTexture(render, buffer);
}

// The cast from an untyped pointer adjusts nothing, so the address must be that of the CTexture
// itself, not of another base of the object.
long AddUseOfTexture(void* texture) { return texture ? static_cast<CTexture*>(texture)->AddUse() : 0; }

long ReleaseUseOfTexture(void* texture) { return texture ? static_cast<CTexture*>(texture)->ReleaseUse() : 0; }

bool ApplyCTexture(void* texture, int slot) { return texture && static_cast<CTexture*>(texture)->Apply(slot); }

void DumpCurrentTexture() {}
