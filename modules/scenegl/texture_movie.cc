/*
 * Draws video whose pixels belong to a frame sink: Apply binds the sink's current picture, and the
 * small accessors forward to the sink or give a default without one. PostInitial enters a texture
 * in s_MovieTextures, which s_lock guards and the static methods walk to pace frames and spot new
 * ones. Read-backs go from the Python and buffer forms of GetData through ReadBack to the render
 * thread, where the record form checks the sizes and has the sink copy.
 */
#include "modules/scenegl/texture_movie.h"

#include "modules/common/py_compat.h"

#include <algorithm>
#include <vector>

#include "modules/VXMShell/api/image_buffer.h"
#include "modules/scenegl/crender.h"
#include "vesk/interpolator/entry_points.h"

std::vector<CMovieTexture*> CMovieTexture::s_MovieTextures;
KCritSec CMovieTexture::s_lock;

// Takes its own reference on the sink, given back in the destructor. A null sink is allowed, which
// is why the methods test m_pAllocator before using it.
CMovieTexture::CMovieTexture(CRender* render, int n, vesk::IAllocator* sink, bool flag)
    : CTexture(render, n), m_pAllocator(sink), m_bFlag(flag) {
  if (m_pAllocator) {
    m_pAllocator->AddRef();
    m_pAllocator->Backdoor(0, render ? render->GetWnd() : nullptr);
  }
  SetName(L"Movie Texture");
  SetFilter(TEX_FILTER_LINEAR);
  m_pInterpolator = CreateMovieInterpolator(m_pAllocator);
}

CMovieTexture::CMovieTexture(CRender* render, vesk::IAllocator* sink, bool flag)
    : CMovieTexture(render, 0, sink, flag) {
  // Called only after the delegated constructor has finished, since other threads can reach the
  // texture as soon as it is listed.
  PostInitial();
}

CMovieTexture::~CMovieTexture() {
  FreeResource();
  {
    // Leaving the list under the lock waits out a walk in progress. It has to come before the sink
    // is released, because the walkers use m_pAllocator. A texture that was never listed passes
    // through unchanged.
    KAutoLock lock(s_lock);
    s_MovieTextures.erase(std::remove(s_MovieTextures.begin(), s_MovieTextures.end(), this), s_MovieTextures.end());
  }
  if (m_pAllocator) m_pAllocator->Release();
  m_pAllocator = nullptr;
}

void CMovieTexture::PostInitial() {
  {
    KAutoLock lock(s_lock);
    s_MovieTextures.push_back(this);
  }
  CTexture::PostInitial();
}

void CMovieTexture::FreeResource() {
  if (!m_pTexture) return;
  DeleteBackendTexture();
  m_bEmpty = false;
}

// Asks the sink directly, as m_nWidth and m_nHeight only follow it when UpdateVideoSize runs.
_object* CMovieTexture::GetSize() {
  if (!m_pAllocator) return CTexture::GetSize();
  return Py_BuildValue("(ii)", m_pAllocator->GetTextureWidth(), m_pAllocator->GetTextureHeight());
}

void CMovieTexture::SetShareable(bool shareable) {
  m_bShareable = shareable;
  if (m_pAllocator) m_pAllocator->SetHint("Shareable", shareable ? 1 : 0);
}

bool CMovieTexture::Apply(int slot) {
  IRender* backend = GetRender();
  // The slot is cleared first, so without a sink no earlier texture stays bound there.
  if (backend) backend->ApplyTexture(slot, nullptr);
  if (!m_pAllocator) return false;
  UpdateVideoSize();
  // The lock spans both binding and fetching the texture, up to ReleaseLuckTexture; a return added
  // in between would leave the sink locked.
  m_pAllocator->LuckTexture();
  const vesk::HRESULT applied = m_pAllocator->ApplyTexture(slot);
  void* texture = nullptr;
  m_pAllocator->GetTexture(&texture);
  if (backend) {
    backend->SetTexture(slot, static_cast<void**>(texture));
    if (slot == 0) {
      // The picture fills the texture: no transform of an earlier binding
      // (an atlas slot) may stay.
      Matrix44f identity;
      backend->SetTextureTransform(&identity);
      backend->IdentityTextureMatrix(true);
    }
  }
  m_pAllocator->ReleaseLuckTexture();
  // Only a negative result is a failure; 0 and 1 both count as applied.
  return applied >= 0;
}

float CMovieTexture::GetRatio() { return m_pAllocator ? m_pAllocator->GetRatio() : 1.0f; }
float CMovieTexture::GetRatioEx() { return m_pAllocator ? m_pAllocator->GetRatioEx() : 1.0f; }
int CMovieTexture::GetWidth() { return m_pAllocator ? m_pAllocator->GetWidth() : 0; }
int CMovieTexture::GetHeight() { return m_pAllocator ? m_pAllocator->GetHeight() : 0; }
int CMovieTexture::GetTextureWidth() { return m_pAllocator ? m_pAllocator->GetTextureWidth() : 0; }
int CMovieTexture::GetTextureHeight() { return m_pAllocator ? m_pAllocator->GetTextureHeight() : 0; }
int CMovieTexture::GetInputLayout() { return m_pAllocator ? static_cast<int>(m_pAllocator->GetInputLayout()) : 0; }

void CMovieTexture::SetInputLayout(int layout) {
  if (m_pAllocator) m_pAllocator->SetInputLayout(static_cast<vesk::STEREO_INPUT_LAYOUT>(layout));
}

void CMovieTexture::SetOutputLayout(int layout) {
  if (m_pAllocator) m_pAllocator->SetOutputLayout(static_cast<vesk::STEREO_OUTPUT_LAYOUT>(layout));
}

long long CMovieTexture::GetPTS() { return m_pAllocator ? m_pAllocator->GetPTS() : 0; }

bool CMovieTexture::SetHint(const char* name, int value) {
  return m_pAllocator ? m_pAllocator->SetHint(name, value) : false;
}

void CMovieTexture::SetMajor(bool major) {
  KAutoLock lock(s_lock);
  if (!major) {
    m_bMajor = false;
    return;
  }
  // One pass sets this texture and clears the rest, so at most one listed texture is major.
  for (CMovieTexture* texture : s_MovieTextures) texture->m_bMajor = texture == this;
  // A texture not (yet) in the list still takes the flag.
  m_bMajor = true;
}

bool CMovieTexture::IsMajor() {
  KAutoLock lock(s_lock);
  return m_bMajor;
}

void CMovieTexture::SetImmediate(bool immediate) {
  KAutoLock lock(s_lock);
  m_bImmediate = immediate;
  if (m_pAllocator) m_pAllocator->SetHint("ImmediateMode", immediate ? 1 : 0);
}

void CMovieTexture::UpdateVideoSize() {
  if (!m_pAllocator) return;
  // Clamped before the cast, as -1 would turn into 4294967295 as an unsigned width.
  m_nWidth = static_cast<unsigned int>(std::max(0, m_pAllocator->GetTextureWidth()));
  m_nHeight = static_cast<unsigned int>(std::max(0, m_pAllocator->GetTextureHeight()));
}

int CMovieTexture::GetStatus() { return m_pInterpolator && m_pAllocator ? m_pAllocator->GetStatus() : 0; }

void CMovieTexture::NotifyVsync(long long time) {
  if (m_pInterpolator && m_pAllocator) m_pAllocator->NotifyVsync(time);
}

// Outside status 2 the answer is true and the stored number stays as it was. In status 2 only a
// new number counts: with 7 stored, frame 7 gives false, while frame 8 gives true and is stored.
bool CMovieTexture::CheckFrameUpdate() {
  if (!m_pAllocator) return true;
  const int frame = m_pAllocator->GetFrameNumber();
  if (m_pAllocator->GetStatus() != 2) return true;
  if (frame == m_nLastFrame) return false;
  m_nLastFrame = frame;
  return true;
}

bool CMovieTexture::CheckUpdate() {
  KAutoLock lock(s_lock);
  // With no movie texture listed there is nothing to wait for, so the answer is true.
  if (s_MovieTextures.empty()) return true;
  bool updated = false;
  // Every texture is asked, so each one's last frame number moves on.
  for (CMovieTexture* texture : s_MovieTextures) {
    // CheckFrameUpdate must stay left of the ||, or an immediate texture would skip it and its
    // frame number would go stale.
    if (texture->CheckFrameUpdate() || texture->m_bImmediate) updated = true;
  }
  return updated;
}

// A lone texture answers whether or not it is major. Among several, the first major one with a
// sink answers; if there is none, the result is false and the outputs are left untouched.
bool CMovieTexture::GetFrameInfo(unsigned int* rateNumerator, unsigned int* rateDenominator, int* frameNumber) {
  KAutoLock lock(s_lock);
  if (s_MovieTextures.size() == 1) {
    vesk::IAllocator* sink = s_MovieTextures.front()->m_pAllocator;
    return sink && sink->GetFrameInfo(rateNumerator, rateDenominator, frameNumber);
  }
  for (CMovieTexture* texture : s_MovieTextures) {
    if (texture->m_bMajor && texture->m_pAllocator)
      return texture->m_pAllocator->GetFrameInfo(rateNumerator, rateDenominator, frameNumber);
  }
  return false;
}

// Only the first texture with this interpolator is told the time; the result says whether its
// status is then 1 or 2.
bool CMovieTexture::NotifyMovieVsync(IInterpolator* interpolator, long long time) {
  KAutoLock lock(s_lock);
  for (CMovieTexture* texture : s_MovieTextures) {
    if (texture->m_pInterpolator != interpolator) continue;
    texture->NotifyVsync(time);
    const int status = texture->GetStatus();
    return status == 1 || status == 2;
  }
  return false;
}

bool CMovieTexture::HasInterpolator(IInterpolator* interpolator) {
  KAutoLock lock(s_lock);
  for (CMovieTexture* texture : s_MovieTextures) {
    if (texture->m_pInterpolator == interpolator) return true;
  }
  return false;
}

bool CMovieTexture::GetData(CMovieTextureData* data) {
  if (!data || !data->buffer || !m_pAllocator) return false;
  // Negative sides are refused before the casts, which would make them huge. The products are
  // 64-bit because 32768 x 32768 x 4 would wrap to 0 in 32 bits. A 1920 x 1080 record needs a
  // stride of 7680, 8294400 bytes in all.
  if (data->width < 0 || data->height < 0 ||
      static_cast<uint64_t>(data->stride) * static_cast<uint64_t>(data->height) !=
          static_cast<uint64_t>(m_nWidth) * m_nHeight * 4)
    return false;
  // The sink writes rows of its current size: a record of another size
  // (the picture changed since the record was made) would not hold them.
  if (data->width != std::max(0, m_pAllocator->GetWidth()) || data->height != std::max(0, m_pAllocator->GetHeight()) ||
      data->stride != data->width * 4)
    return false;
  m_pAllocator->GetCurrentImage(data->buffer);
  return true;
}

bool CMovieTexture::ReadBack(unsigned char* pixels, unsigned int width, unsigned int height) {
  CRender* render = GetCRender();
  if (!render || !pixels) return false;
  // The record lives on this stack frame and is passed by address, so the request must be finished
  // when CallWorker returns.
  CMovieTextureData data = {pixels, static_cast<long>(width), static_cast<long>(height), static_cast<long>(width) * 4};
  return render->CallWorker(RENDER_CMD_MOVIE_TEXTURE_DATA, reinterpret_cast<uintptr_t>(this),
                            reinterpret_cast<uintptr_t>(&data)) == 1;
}

_object* CMovieTexture::GetData() {
  // The size is read once, so the allocation, the record and the returned tuple agree even if the
  // video changes size meanwhile; the record form then refuses and Python gets None.
  const unsigned int width = m_nWidth;
  const unsigned int height = m_nHeight;
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  if (!m_pAllocator || bytes == 0) Py_RETURN_NONE;
  std::vector<unsigned char> pixels(bytes);
  if (!ReadBack(pixels.data(), width, height)) Py_RETURN_NONE;
  return Py_BuildValue("(y#iii)", reinterpret_cast<const char*>(pixels.data()), static_cast<Py_ssize_t>(bytes),
                       static_cast<int>(width), static_cast<int>(height), static_cast<int>(width * 4));
}

bool CMovieTexture::GetData(IImageBuffer* buffer) {
  if (!buffer) return false;
  // Holds the buffer for the whole call; later failures therefore fall through to the single
  // Release instead of returning early.
  buffer->AddRef();
  bool result = false;
  const unsigned int width = m_nWidth;
  const unsigned int height = m_nHeight;
  if (buffer->GetWidth() == width && buffer->GetHeight() == height && buffer->GetBytesPerPixel() == 4) {
    void* pixels = nullptr;
    unsigned int lockedWidth = 0, lockedHeight = 0;
    if (buffer->Lock(pixels, lockedWidth, lockedHeight)) {
      // The locked size is compared again, because the copy goes into the locked memory and relies
      // on its dimensions. Unlock runs only after a successful Lock, whatever the copy returned.
      if (lockedWidth == width && lockedHeight == height)
        result = ReadBack(static_cast<unsigned char*>(pixels), width, height);
      buffer->Unlock();
    }
  }
  buffer->Release();
  return result;
}
