/*
 * Manages textures that can be drawn into, from a size noted on the recording side to pixels
 * handed back to the caller. Create only stores the request; the render thread later builds the
 * texture through CheckRestoreResource, and end() delivers the finished picture to the read-back
 * buffer, the dump file and the output sink. Reads from other threads travel as worker requests,
 * since the backend is used on the render thread. A locked registry lets a commit mark textures
 * dirty, and a second lock guards the sink and dump path.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "modules/common/py_compat.h"
#include "modules/gfxsupport/render_config.h"
#include "modules/scenegl/api/render_texture_output.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/render_texture.h"
#include "modules/VXMShell/api/image_buffer.h"

namespace {

constexpr unsigned long kRenderTargetHint = 16;

// Python threads append while the render thread walks at every commit.
KCritSec& RegistryLock() {
  // A function-local static is built on first use, so textures created during static
  // initialisation still find a working lock.
  static KCritSec lock;
  return lock;
}
std::vector<CRenderTexture*>& Registry() {
  static std::vector<CRenderTexture*> textures;
  return textures;
}

}  // namespace

CRenderTexture::CRenderTexture(CRender* render) : CStaticTexture(render, 0) {
  m_filter = TEX_FILTER_LINEAR;
  PostInitial();
}

// Does not register the texture: it stays out of UpdateAllDirty until PostInitial is called.
CRenderTexture::CRenderTexture(CRender* render, int n) : CStaticTexture(render, n) { m_filter = TEX_FILTER_LINEAR; }

CRenderTexture::~CRenderTexture() {
  if (m_bRegistered) {
    // The registry holds bare pointers, so the entry must go under the lock before the object
    // does; otherwise UpdateAllDirty could walk into a destroyed texture.
    KAutoLock lock(RegistryLock());
    auto& list = Registry();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  if (m_pOutput) m_pOutput->release();
  m_pOutput = nullptr;
}

void CRenderTexture::PostInitial() {
  {
    // The inner scope drops the registry lock before the base class runs, so no other lock is ever
    // taken there while this one is held.
    KAutoLock lock(RegistryLock());
    Registry().push_back(this);
    m_bRegistered = true;
  }
  IHWResource::PostInitial();
}

size_t CRenderTexture::CountRegistered() {
  KAutoLock lock(RegistryLock());
  return Registry().size();
}

void CRenderTexture::UpdateAllDirty() {
  KAutoLock lock(RegistryLock());
  for (CRenderTexture* texture : Registry()) texture->SetDirty();
}

void CRenderTexture::SetDirty() {
  // Testing and clearing the refresh flag is one atomic step, so each request marks the texture
  // dirty once. A second call without a new request changes nothing, and a request arriving just
  // after the exchange is kept for the next call.
  if (m_bRefresh.exchange(false)) m_bDirty = true;
}

bool CRenderTexture::Create(unsigned int width, unsigned int height, TexFormat format, bool readBack,
                            bool shareable) {
  if (width == 0 || height == 0) return false;
  m_bReadBack = readBack;
  m_bShareable = shareable;
  m_nWidth = width;
  m_nHeight = height;
  m_nFormat = format;
  m_bPending = true;
  // Four bytes per pixel: 256 by 128 needs 131,072 bytes. The cast comes first so that the product
  // is computed in size_t.
  if (readBack) m_vBuffer.assign(static_cast<size_t>(width) * height * 4, 0);
  return true;
}

bool CRenderTexture::__Create(unsigned int width, unsigned int height, TexFormat format) {
  IRender* backend = GetRender();
  if (!m_pCRender || !backend) return false;
  // Freed before the size is checked, so a call with a zero size still gives up the old texture.
  FreeResource();
  if (width == 0 || height == 0) return false;
  m_nWidth = width;
  m_nHeight = height;
  m_nFormat = format;
  unsigned long hints = kRenderTargetHint;
  if (m_bShareable) hints |= TXHINT_SHARE;
  int result = backend->CreateTexture(m_pTexture, width, height, hints, format);
  // On this result, and if recovery is enabled, room is requested and creation retried, with the
  // amount doubled each round: 4 MB, then 8, then 16. The loop ends once a texture exists or
  // RequestVRAM reports that no more can be had; creation is tried once more even after that last
  // answer.
  if (result == -2 && g_Config.AutoRecoverVRAM) {
    unsigned long need = GetRequireBufferSize();
    if (need > 0) {
      KAutoLock lock(CTexture::s_csTexture);
      IHWResource::s_bLowVRAM = true;
      bool more;
      do {
        more = m_pCRender->RequestVRAM(need, 0);
        result = backend->CreateTexture(m_pTexture, width, height, hints, format);
        if (m_pTexture) break;
        need *= 2;
      } while (more);
    }
  }
  backend->ClearTexture(m_pTexture);
  // Dropped on failure too, so callers must test GetTexture rather than rely on this flag.
  m_bPending = false;
  return result > 0;
}

bool CRenderTexture::__Create(void** external, unsigned int width, unsigned int height, TexFormat format) {
  IRender* backend = GetRender();
  if (!m_pCRender || !backend || width == 0 || height == 0) return false;
  FreeResource();
  m_nWidth = width;
  m_nHeight = height;
  m_nFormat = format;
  m_pTexture = external;
  // Takes a reference of its own, so the texture stays valid here after the caller lets go of
  // theirs. The handle must therefore be a COM object.
  if (external) reinterpret_cast<IUnknown*>(external)->AddRef();
  backend->ClearTexture(m_pTexture);
  m_bPending = false;
  return true;
}

void CRenderTexture::RestoreResource() {
  __Create(m_nWidth, m_nHeight, m_nFormat);
  // __Create can return before it reaches its own reset, for instance with a zero size; clearing
  // the flag here limits each request to one attempt.
  m_bPending = false;
}

void CRenderTexture::CheckRestoreResource() {
  if (m_bPending) RestoreResource();
}

void CRenderTexture::SetOutput(IRenderTextureOutput* sink) {
  KAutoLock lock(m_csConfig);
  // Returning early for the same sink matters: releasing it first could destroy it before the
  // retain below.
  if (sink == m_pOutput) return;
  if (m_pOutput) m_pOutput->release();
  m_pOutput = sink;
  if (sink) sink->retain();
}

void CRenderTexture::SetDumpPath(const wchar_t* path) {
  KAutoLock lock(m_csConfig);
  // A null path empties the string, which turns saving off in end().
  m_strDumpPath = path ? path : L"";
}

void CRenderTexture::end() {
  IRender* backend = GetRender();
  if (!backend) return;
  if (m_bReadBack) {
    const size_t need = static_cast<size_t>(m_nWidth) * m_nHeight * 4;
    // The size may have changed since the buffer was allocated, and the backend writes a full
    // picture into it.
    if (m_vBuffer.size() != need) m_vBuffer.assign(need, 0);
    backend->GetRenderTextureData(this, m_vBuffer.data());
  }
  // Held until the sink has been called, so SetOutput cannot release the sink in the middle of
  // output().
  KAutoLock lock(m_csConfig);
  if (!m_strDumpPath.empty()) backend->SaveRenderTextureData(this, m_strDumpPath.c_str());
  if (m_pOutput) {
    void* context = nullptr;
    unsigned int name = 0;
    backend->QueryGlxContext(&context);
    if (m_pTexture) backend->QueryTextureGlxId(m_pTexture, &name);
    // The name travels as an integer inside a pointer and must not be dereferenced; it is 0 when
    // there is no texture.
    m_pOutput->output(context, reinterpret_cast<void*>(static_cast<uintptr_t>(name)));
  }
}

bool CRenderTexture::GetData(CRenderTextureData* data) {
  if (!data || !GetRender()) return false;
  const long long want = static_cast<long long>(m_nWidth) * m_nHeight * 4;
  // The size may have changed after the caller measured its buffer. For 64 by 32 pixels, a stride
  // of 256 times 32 rows must give 8192 bytes; the 64-bit product avoids overflow.
  if (static_cast<long long>(data->stride) * data->height != want) return false;
  return GetRender()->GetRenderTextureData(this, data->buffer);
}

_object* CRenderTexture::GetData() {
  const long width = m_nWidth, height = m_nHeight;
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
  CRenderTextureData data{pixels.data(), width, height, width * 4};
  // 1 only from the render thread's read; -1 when there is no render thread.
  const bool read = m_pCRender && m_pCRender->CallWorker(RENDER_CMD_RENDER_TEXTURE_DATA,
                                                         reinterpret_cast<uintptr_t>(this),
                                                         reinterpret_cast<uintptr_t>(&data)) == 1;
  // Unread bytes are never handed out.
  if (!read) Py_RETURN_NONE;
  // Py_BuildValue copies the pixels into a bytes object, so the local vector may go afterwards.
  // The tuple also carries width, height and stride.
  return Py_BuildValue("(y#lll)", reinterpret_cast<const char*>(pixels.data()),
                       static_cast<Py_ssize_t>(pixels.size()), width, height, width * 4);
}

bool CRenderTexture::GetData(IImageBuffer* buffer) {
  if (!buffer) return false;
  // Keeps the buffer alive across the wait for the render thread; every path after this reaches
  // the Release at the end.
  buffer->AddRef();
  bool result = false;
  const unsigned int width = m_nWidth, height = m_nHeight;
  if (buffer->GetWidth() == width && buffer->GetHeight() == height) {
    if (buffer->GetBytesPerPixel() != 4) {
      std::fprintf(stderr, "GetData: image buffer has %u bytes per pixel, 4 needed\n", buffer->GetBytesPerPixel());
    } else {
      void* pixels = nullptr;
      unsigned int w = 0, h = 0;
      if (buffer->Lock(pixels, w, h)) {
        // The size reported by Lock is compared again, because it describes the memory that is
        // about to be written.
        if (w == width && h == height && pixels && m_pCRender) {
          CRenderTextureData data{static_cast<unsigned char*>(pixels), static_cast<long>(width),
                                  static_cast<long>(height), static_cast<long>(width) * 4};
          result = m_pCRender->CallWorker(RENDER_CMD_RENDER_TEXTURE_DATA, reinterpret_cast<uintptr_t>(this),
                                          reinterpret_cast<uintptr_t>(&data)) == 1;
        }
        buffer->Unlock();
      }
    }
  }
  buffer->Release();
  return result;
}

// Ownership depends on flip: without it the result points into m_vBuffer and lasts only until that
// is resized or destroyed; with it the caller gets a new[] array to delete. A texture with
// read-back uses what end() stored, others are read now.
unsigned char* CRenderTexture::GetBuffer(bool flip) {
  IRender* backend = GetRender();
  const size_t row = static_cast<size_t>(m_nWidth) * 4;
  const size_t need = row * m_nHeight;
  if (m_vBuffer.size() != need) m_vBuffer.assign(need, 0);
  if (!m_bReadBack && (!backend || !backend->GetRenderTextureData(this, m_vBuffer.data()))) return nullptr;
  if (!flip) return m_vBuffer.data();
  unsigned char* copy = new unsigned char[need];
  const size_t rows = m_nHeight;
  // Reverses the row order: with three rows, row 0 of the copy comes from row 2 of the source.
  for (size_t i = 0; i < rows; ++i) std::memcpy(copy + i * row, m_vBuffer.data() + (rows - 1 - i) * row, row);
  return copy;
}
