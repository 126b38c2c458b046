/*
 * Implements two textures that draw content owned by another object, plus the attribute copy one
 * of them relies on. The shared texture keeps a counted reference on its source and takes over
 * that source's drawing attributes. The callback texture does its work at draw time: Apply adopts
 * a waiting size, makes the backend texture anew if needed and then pulls a fresh frame from the
 * producer. In both, m_bPending tells Apply that RestoreResource has to run first.
 */
#include "modules/scenegl/texture_shared.h"

#include <algorithm>

#include "modules/scenegl/crender.h"
#include "vesk/interpolator/entry_points.h"

// Only values that describe the drawing are taken; the backend texture, the pending flag and the
// interpolator stay the target's own.
void CTexture::CopyDrawingAttributes(const CTexture& source) {
  m_bOriginalRatio = source.m_bOriginalRatio.load();
  m_filter = source.m_filter;
  m_fExtentU = source.m_fExtentU.load();
  m_fExtentV = source.m_fExtentV.load();
  m_nWidth = source.m_nWidth.load();
  m_nHeight = source.m_nHeight.load();
  m_nFormat = source.m_nFormat.load();
  m_byteOrder = source.m_byteOrder;
  m_bAlphaPremultiplied = source.m_bAlphaPremultiplied.load();
  m_bHollow = source.m_bHollow;
  m_fScaleX = source.m_fScaleX;
  m_fScaleY = source.m_fScaleY;
  m_marginMode = source.m_marginMode;
  m_bCelled = source.m_bCelled;
  m_bDpiAware = source.m_bDpiAware.load();
}

// ---- shared texture ----

CShareTexture::CShareTexture(CRender* render, int n) : CStaticTexture(render, n) {
  m_pInterpolator = CreateEndlessInterpolator();
  SetFilter(TEX_FILTER_LINEAR);
}

// PostInitial runs after the delegated constructor, when the interpolator and the filter are
// already set.
CShareTexture::CShareTexture(CRender* render) : CShareTexture(render, 0) { PostInitial(); }

CShareTexture::~CShareTexture() { FreeResource(); }

void CShareTexture::FreeResource() {
  // The member is cleared before the reference is dropped, so a second run, such as the
  // destructor's after Release, finds null and releases nothing twice.
  CTexture* source = m_pSource;
  m_pSource = nullptr;
  if (source) source->Release();
  CStaticTexture::FreeResource();
}

long CShareTexture::Release() {
  // The decrement decides whether this is the last reference, so two
  // threads letting go at once cannot both skip, or both run, the free.
  return ReleaseWithHook([](IHWResource* resource) { static_cast<CShareTexture*>(resource)->FreeResource(); });
}

bool CShareTexture::Create(CTexture* source) {
  if (!source) return false;
  // The same source again takes no second reference and does not copy its attributes anew.
  if (source == m_pSource) return true;
  if (m_pSource) m_pSource->Release();
  source->AddRef();
  m_pSource = source;
  CopyDrawingAttributes(*source);
  m_bPending = true;
  return true;
}

bool CShareTexture::__Create(CTexture*) { return false; }

// __Create returns false here, so the texture stays pending and the next Apply comes back to this
// call.
void CShareTexture::RestoreResource() { m_bPending = !__Create(m_pSource); }

bool CShareTexture::Apply(int slot) {
  if (m_bPending) RestoreResource();
  if (!m_pTexture) return false;
  CTexture::Apply(slot);
  return true;
}

// ---- callback texture ----

CCallbackTexture::CCallbackTexture(CRender* render, int n, ICallbackBuffer* buffer)
    : CBufferTexture(render, n), m_pBuffer(buffer) {
  if (m_pBuffer) m_pBuffer->AddRef();
  SetName(L"Browser Texture");
  m_pInterpolator = CreateCallbackBufferInterpolator(buffer);
  std::fill(std::begin(m_szRawFormat), std::end(m_szRawFormat), '\0');
}

CCallbackTexture::CCallbackTexture(CRender* render, ICallbackBuffer* buffer) : CCallbackTexture(render, 0, buffer) {
  PostInitial();
}

CCallbackTexture::~CCallbackTexture() {
  if (m_pBuffer) m_pBuffer->Release();
  m_pBuffer = nullptr;
}

// Only notes the size under the lock. Several calls before a draw collapse into the last one:
// 640x480 followed by 800x600 resizes once, to 800x600.
void CCallbackTexture::Resize(int width, int height) {
  KAutoLock lock(m_lock);
  m_nPendingWidth = width;
  m_nPendingHeight = height;
  m_bResizePending = true;
}

void CCallbackTexture::_CheckResize() {
  KAutoLock lock(m_lock);
  if (!m_bResizePending) return;
  m_bResizePending = false;
  m_nWidth = static_cast<unsigned int>(std::max(0, m_nPendingWidth));
  m_nHeight = static_cast<unsigned int>(std::max(0, m_nPendingHeight));
  m_bPending = true;
  if (m_pBuffer) m_pBuffer->Resize(m_nPendingWidth, m_nPendingHeight);
}

void CCallbackTexture::RestoreResource() {
  const int created = __CreateEx(m_nWidth, m_nHeight, TXHINT_DYNAMIC, m_nFormat);
  // Cleared even when creation failed, so a failure is not retried on each draw; m_nCreateResult
  // keeps the outcome.
  m_bPending = false;
  m_nCreateResult = created;
}

bool CCallbackTexture::Apply(int slot) {
  // The size must be settled before the texture is made, and the texture made before a frame is
  // copied into it.
  _CheckResize();
  if (m_bPending) RestoreResource();
  IRender* backend = GetRender();
  // HasNewContent is asked last, so the producer is not queried while there is no texture to fill.
  if (m_pBuffer && m_pTexture && backend && m_pBuffer->HasNewContent()) {
    const unsigned int width = m_nWidth, height = m_nHeight;
    void* pixels = nullptr;
    int pitch = 0;
    const bool locked = LockTexture(pixels, pitch, static_cast<int>(width), static_cast<int>(height));
    if (locked && pixels) {
      m_pBuffer->Fill(pixels, pitch, 4);
    } else if (width > 0 && height > 0) {
      // No pixel pointer from this backend: the frame goes through a copy.
      m_frame.resize(static_cast<size_t>(width) * height * 4);
      m_pBuffer->Fill(m_frame.data(), static_cast<int>(width * 4), 4);
      backend->UpdateTexture(m_pTexture, m_frame.data(), static_cast<unsigned int>(m_frame.size()), width, height,
                             m_nFormat, width * 4, 0);
    }
    // Tests the lock alone, since a lock that gave no pixel pointer must be undone too.
    if (locked) UnlockTexture();
  }
  return CBufferTexture::Apply(slot);
}
