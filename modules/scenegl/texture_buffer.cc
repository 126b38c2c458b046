/*
 * Builds GPU textures from images, raw bytes or live pixel data and rebuilds them when the backend
 * copy is gone. The Create methods mostly record a size and a source and set m_bPending; the next
 * Apply runs RestoreResource, which makes the storage with __CreateEx and, for a buffer texture
 * with a source, fills it through SetRaw. A dynamic texture instead receives pixels from Update,
 * through a staging copy, or from an attached image buffer, and sends them in Apply. Its m_lock
 * covers the staging and buffer state and is released before the bind.
 */
#include "modules/scenegl/texture_buffer.h"

#include <algorithm>
#include <cstring>

#include "modules/common/py_compat.h"
#include "modules/gfxsupport/platform/cg_image.h"
#include "modules/gfxsupport/render_config.h"
#include "modules/scenegl/crender.h"
#include "modules/VXMShell/api/image_buffer.h"
#include "vesk/image/image_library.h"
#include "vesk/interpolator/entry_points.h"

namespace {

// Bytes of one pixel as the backend reads an upload of this format.
unsigned int UploadBytesPerPixel(TexFormat format) {
  // RGB counts as 4 bytes in BytesPerPixelFromTextureFormat, but an upload has 3 per pixel: 10 x 2
  // pixels need 60 bytes, not 80.
  if (format == TEX_FMT_RGB) return 3;
  return BytesPerPixelFromTextureFormat(format);
}

void CopyFormatName(char (&out)[5], const char* name) {
  // strncpy adds no terminator after four characters, as in "ARGB"; the cleared fifth byte ends
  // the name.
  std::memset(out, 0, sizeof(out));
  if (name) std::strncpy(out, name, 4);
}

}  // namespace

// --- CStaticTexture -------------------------------------------------------

CStaticTexture::~CStaticTexture() { CStaticTexture::FreeResource(); }

void CStaticTexture::FreeResource() {
  if (!m_pTexture) return;
  DeleteBackendTexture();
  m_bEmpty = false;
}

bool CStaticTexture::Apply(int slot) {
  if (!m_pTexture) ForceRestoreResouce(~0u);
  CTexture::Apply(slot);
  return true;
}

bool CStaticTexture::LockTexture(void*& bits, int& pitch, int width, int height) {
  if (!m_pTexture || !HasRender()) return false;
  return GetRender()->LockTexture(m_pTexture, bits, pitch, static_cast<unsigned int>(width),
                                  static_cast<unsigned int>(height));
}

void CStaticTexture::UnlockTexture() {
  if (m_pTexture && HasRender()) GetRender()->UnlockTexture(m_pTexture);
}

// --- CBufferTexture -------------------------------------------------------

CBufferTexture::CBufferTexture(CRender* render) : CStaticTexture(render, 0) { PostInitial(); }

CBufferTexture::~CBufferTexture() {
  delete m_pGamma;
  FreeCacheBuffer();
}

void CBufferTexture::FreeCacheBuffer() {
  // The three sources are held differently: the image by a reference, the KImage and the raw bytes
  // by outright ownership. Clearing each pointer lets the creators and the destructor call this
  // whether or not a source is set.
  if (m_pImage) m_pImage->Release();
  m_pImage = nullptr;
  delete m_pKImage;
  m_pKImage = nullptr;
  delete[] m_pRaw;
  m_pRaw = nullptr;
  m_nRawLength = 0;
}

const char* CBufferTexture::Spy2(SpyResourceFlag item, _object*& value) {
  if (item != SPY_TEX_SIZE) return CStaticTexture::Spy2(item, value);
  value = Py_BuildValue("(ii)", static_cast<int>(m_nTexWidth), static_cast<int>(m_nTexHeight));
  return "tex_size";
}

// Returns 1 on success, -1 without a renderer, or the backend's code. The old texture is freed
// first, so a failure leaves none; m_nWidth, m_nHeight and m_nFormat change only on success and
// until then keep describing what was asked for before.
int CBufferTexture::__CreateEx(unsigned int width, unsigned int height, unsigned long hints, TexFormat format) {
  FreeResource();
  if (!HasRender()) return m_nCreateResult = -1;
  IRender* backend = GetRender();
  if (m_bShareable) hints |= TXHINT_SHARE;
  m_nTexWidth = width;
  m_nTexHeight = height;
  int result = backend->CreateTexture(m_pTexture, m_nTexWidth, m_nTexHeight, hints, format);
  unsigned long request = static_cast<unsigned long>(width) * height * BytesPerPixelFromTextureFormat(format);
  if (result == -2 && g_Config.AutoRecoverVRAM && request) {
    KAutoLock lock(s_csTexture);
    IHWResource::s_bLowVRAM = true;
    for (;;) {
      // The first round asks for the texture's own size and each later one for twice as much:
      // 4194304 bytes, then 8388608 for 1024 x 1024 ARGB. If nothing was reclaimed, creation is
      // still tried once more before the loop ends.
      const bool reclaimed = m_pCRender->RequestVRAM(request, 0);
      // The backend may have changed the storage size in the refused attempt, so each round starts
      // from the requested one.
      m_nTexWidth = width;
      m_nTexHeight = height;
      result = backend->CreateTexture(m_pTexture, m_nTexWidth, m_nTexHeight, hints, format);
      // Only a refusal for want of memory is worth another round.
      if (m_pTexture || result != -2 || !reclaimed) break;
      request *= 2;
    }
  }
  m_nCreateResult = result;
  if (result < 1) {
    m_pTexture = nullptr;
    return result;
  }
  m_nWidth = width;
  m_nHeight = height;
  m_nFormat = format;
  m_bOriginalRatio = m_nTexWidth == width && m_nTexHeight == height;
  // The extents are the used share of the storage: 100 x 60 in 128 x 64 gives 0.78125 and 0.9375.
  m_fExtentU = static_cast<float>(width) / m_nTexWidth;
  m_fExtentV = static_cast<float>(height) / m_nTexHeight;
  return 1;
}

int CBufferTexture::SetRaw(const char* data, int length, unsigned int width, unsigned int height,
                           const char* format) {
  if (!HasRender()) return -1;
  // The limit is the storage made by __CreateEx, so an image smaller than the storage is accepted,
  // and the size and extents below follow it.
  if (width > m_nTexWidth || height > m_nTexHeight || width == 0 || height == 0 || !data) return 0;
  const TexFormat code = TextureFormatCode(format);
  // The upload reads whole rows of width pixels.
  if (length < 0 || static_cast<unsigned long>(length) <
                        static_cast<unsigned long>(width) * height * UploadBytesPerPixel(code)) {
    return 0;
  }
  m_nWidth = width;
  m_nHeight = height;
  m_bOriginalRatio = m_nTexWidth == width && m_nTexHeight == height;
  m_fExtentU = static_cast<float>(width) / m_nTexWidth;
  m_fExtentV = static_cast<float>(height) / m_nTexHeight;
  if (m_pGamma) {
    Convert(reinterpret_cast<unsigned char*>(const_cast<char*>(data)), static_cast<int>(width),
            static_cast<int>(height), length / static_cast<int>(height), code, m_pGamma);
  }
  if (!GetRender()->UpdateTexture(m_pTexture, reinterpret_cast<const unsigned char*>(data),
                                  static_cast<unsigned int>(length), width, height, code, 0, 0)) {
    return 0;
  }
  m_bEmpty = false;
  return 1;
}

// Allocates nothing on the GPU: 1 means the size was accepted, and the storage is made when the
// pending flag is served.
int CBufferTexture::Create(unsigned int width, unsigned int height, TexFormat format) {
  if (width == 0 || height == 0) return 0;
  m_nWidth = width;
  m_nHeight = height;
  m_nFormat = format;
  m_bPending = true;
  return 1;
}

int CBufferTexture::CreateFromRaw(char* data, int length, unsigned int width, unsigned int height,
                                  const char* format, bool keep, const char* textureFormat, bool now) {
  if (!HasRender()) return -1;
  if (width > GetRender()->MaxTextureWidth() || height > GetRender()->MaxTextureHeight()) return 0;
  const TexFormat code = TextureFormatCode(format);
  if (!data || width == 0 || height == 0 || length < 0 ||
      static_cast<unsigned long>(length) < static_cast<unsigned long>(width) * height * UploadBytesPerPixel(code)) {
    return 0;
  }
  FreeCacheBuffer();
  m_nWidth = width;
  m_nHeight = height;
  // m_nFormat is the format of the GPU storage and m_szRawFormat that of the kept bytes; they can
  // differ when textureFormat is given.
  m_nFormat = TextureFormatCode(textureFormat ? textureFormat : format);
  // A private copy, because the upload may happen in a later Apply, when the caller's data may be
  // gone.
  m_pRaw = new char[length];
  std::memcpy(m_pRaw, data, static_cast<size_t>(length));
  m_nRawLength = length;
  CopyFormatName(m_szRawFormat, format);
  m_bKeepRaw = keep;
  return BuildNowOrLater(now);
}

int CBufferTexture::__CreateFromRaw(char* data, int length, unsigned int width, unsigned int height,
                                    const char* format, bool copy, const char* textureFormat) {
  FreeCacheBuffer();
  const int created = __CreateEx(width, height, 0, TextureFormatCode(textureFormat ? textureFormat : format));
  if (created < 1) return created;
  const int result = SetRaw(data, length, width, height, format);
  if (copy && data && length > 0) {
    m_pRaw = new char[length];
    std::memcpy(m_pRaw, data, static_cast<size_t>(length));
    m_nRawLength = length;
    CopyFormatName(m_szRawFormat, format);
  }
  return result;
}

int CBufferTexture::CreateFromFileStream(char* data, int length, bool now) {
  FreeCacheBuffer();
  if (!data || length <= 0) return 0;
  CGImage* image = LoadImageFromString(data, length, 7680, 4320, nullptr, 0);
  if (!image) return 0;
  m_pImage = image;
  m_nWidth = static_cast<unsigned int>(image->Width());
  m_nHeight = static_cast<unsigned int>(image->Height());
  return BuildNowOrLater(now);
}

int CBufferTexture::CreateFromBitmap(CGImage* image, bool now, bool copy) {
  FreeCacheBuffer();
  if (!image) return 0;
  // Without copy the texture takes over the caller's reference, which FreeCacheBuffer releases;
  // with copy the caller keeps its own.
  m_pImage = copy ? image->Copy() : image;
  if (!m_pImage) return 0;
  m_nWidth = static_cast<unsigned int>(m_pImage->Width());
  m_nHeight = static_cast<unsigned int>(m_pImage->Height());
  return BuildNowOrLater(now);
}

int CBufferTexture::CreateFromBitmapRegion(CGImage* image, unsigned int x, unsigned int y, unsigned int width,
                                           unsigned int height, bool now) {
  FreeCacheBuffer();
  if (!image) return 0;
  const unsigned int iw = static_cast<unsigned int>(image->Width());
  const unsigned int ih = static_cast<unsigned int>(image->Height());
  if (width >= iw) width = iw;
  if (height >= ih) height = ih;
  // The rectangle is cut to the image; nothing left makes no image.
  if (x >= iw || y >= ih) return 0;
  // Reached with x < iw and y < ih, so the subtractions cannot wrap. In a 100 x 80 image, a 32 x
  // 32 rectangle at (90, 70) is cut to 10 x 10.
  const unsigned int w = std::min(width, iw - x), h = std::min(height, ih - y);
  if (w == 0 || h == 0) return 0;
  CGImage* region = CGImage::Create(static_cast<int>(w), static_cast<int>(h), 8);
  if (!region) return 0;
  image->SyncSurface();
  for (unsigned int row = 0; row < h; ++row) {
    std::memcpy(region->Data() + static_cast<size_t>(row) * region->BytesPerRow(),
                image->Data() + static_cast<size_t>(y + row) * image->BytesPerRow() + static_cast<size_t>(x) * 4,
                static_cast<size_t>(w) * 4);
  }
  // cairo must be told that the pixels were written directly, or it may go on using what it cached
  // for the surface.
  cairo_surface_mark_dirty(region->Surface());
  m_pImage = region;
  m_nWidth = width;
  m_nHeight = height;
  return BuildNowOrLater(now);
}

int CBufferTexture::CreateFromImage(KImage* image, bool now) {
  FreeCacheBuffer();
  if (!image || !image->image) return 0;
  // From here the texture owns the KImage, and FreeCacheBuffer deletes it; after the early return
  // above it does not.
  m_pKImage = image;
  m_nWidth = static_cast<unsigned int>(image->image->Width());
  m_nHeight = static_cast<unsigned int>(image->image->Height());
  return BuildNowOrLater(now);
}

// The result 1 says that the source was accepted; the outcome of an immediate build shows in
// m_pTexture.
int CBufferTexture::BuildNowOrLater(bool now) {
  if (now) {
    RestoreResource();
  } else {
    m_bPending = true;
  }
  return 1;
}

void CBufferTexture::RestoreResource() {
  if (m_pImage) {
    RestoreFromBitmap();
  } else if (m_pRaw) {
    RestoreFromRaw();
  } else if (m_pKImage) {
    RestoreFromImage();
  } else {
    __CreateEx(m_nWidth, m_nHeight, 0, m_nFormat);
  }
  // Cleared even after a failure: CStaticTexture::Apply then finds no texture and goes through
  // ForceRestoreResouce, which can reclaim memory.
  m_bPending = false;
}

int CBufferTexture::UploadBitmap(CGImage* image) {
  const int created = __CreateEx(static_cast<unsigned int>(image->Width()),
                                 static_cast<unsigned int>(image->Height()), 0, TEX_FMT_ARGB);
  if (created <= 0) return created;
  CGContext* context = nullptr;
  int size = 0;
  bool allocated = false;
  unsigned char* rows = GetPixels(image, context, TEX_FMT_RGBA, true, size, allocated);
  int result = 0;
  if (rows) {
    result = SetRaw(reinterpret_cast<char*>(rows), image->Width() * image->Height() * 4,
                    static_cast<unsigned int>(image->Width()), static_cast<unsigned int>(image->Height()), "ARGB");
    m_bAlphaPremultiplied = ::IsAlphaPremultiplied(context);
  }
  if (allocated) delete[] rows;
  if (context) context->Release();
  return result;
}

int CBufferTexture::RestoreFromBitmap() { return m_pImage ? UploadBitmap(m_pImage) : 0; }

int CBufferTexture::RestoreFromImage() {
  if (!m_pKImage || !m_pKImage->image) return 0;
  // Held through the upload, so that no other holder of this lock changes the image while its
  // pixels are read.
  KAutoLock lock(m_pKImage->lock);
  return UploadBitmap(m_pKImage->image);
}

int CBufferTexture::RestoreFromRaw() {
  if (!m_pRaw) return 0;
  const int created = __CreateEx(m_nWidth, m_nHeight, 0, m_nFormat);
  // The raw bytes survive a failed creation and can serve a later try; past this point they are
  // dropped unless m_bKeepRaw is set, even if the upload failed.
  if (created <= 0) return created;
  const int result = SetRaw(m_pRaw, m_nRawLength, m_nWidth, m_nHeight, m_szRawFormat);
  if (!m_bKeepRaw) {
    delete[] m_pRaw;
    m_pRaw = nullptr;
    m_nRawLength = 0;
  }
  return result;
}

void CBufferTexture::WithDrawResource() {
  // Without a source the pixels could not be rebuilt, so the GPU copy is not given up.
  if (!HasSource()) return;
  KAutoLock lock(s_csTexture);
  FreeResource();
}

bool CBufferTexture::Apply(int slot) {
  if (m_bPending) RestoreResource();
  return CStaticTexture::Apply(slot);
}

// --- CDynamicTexture ------------------------------------------------------

CDynamicTexture::CDynamicTexture(CRender* render, int n) : CBufferTexture(render, n) {
  m_pInterpolator = CreateNullInterpolator();
}

CDynamicTexture::CDynamicTexture(CRender* render) : CDynamicTexture(render, 0) { PostInitial(); }

CDynamicTexture::CDynamicTexture(CRender* render, bool endless) : CBufferTexture(render, 0) {
  m_pInterpolator = endless ? CreateEndlessInterpolator() : CreateNullInterpolator();
  PostInitial();
}

CDynamicTexture::~CDynamicTexture() {
  KAutoLock lock(m_lock);
  delete[] m_pStaging;
  m_pStaging = nullptr;
  ReleaseImageBuffer();
}

// The caller holds m_lock, as the destructor, Create and Update do.
void CDynamicTexture::ReleaseImageBuffer() {
  if (m_pImageBuffer) m_pImageBuffer->Release();
  m_pImageBuffer = nullptr;
}

TexFormat CDynamicTexture::UploadFormat() const {
  // A 32-bit 0xAARRGGBB value lies in little-endian memory as B, G, R, A, so LSB-ordered ARGB
  // pixels are described to the backend as BGRA.
  return m_nFormat == TEX_FMT_ARGB && m_byteOrder == BYTE_ORDER_LSB ? TEX_FMT_BGRA : m_nFormat.load();
}

bool CDynamicTexture::Create(unsigned int width, unsigned int height, TexFormat format, unsigned long hints) {
  KAutoLock lock(m_lock);
  m_nBPP = static_cast<int>(BytesPerPixelFromTextureFormat(format));
  m_nHints = hints;
  return CBufferTexture::Create(width, height, format) == 1;
}

bool CDynamicTexture::Create(IImageBuffer* buffer) {
  KAutoLock lock(m_lock);
  // Attaching the same buffer again keeps the one reference and just takes up its current size;
  // null detaches the old buffer and returns false.
  if (buffer != m_pImageBuffer) {
    ReleaseImageBuffer();
    if (buffer) buffer->AddRef();
    m_pImageBuffer = buffer;
  }
  if (!buffer) return false;
  const unsigned int bpp = buffer->GetBytesPerPixel();
  m_nBPP = static_cast<int>(bpp);
  m_nHints = TXHINT_DYNAMIC;
  return CBufferTexture::Create(buffer->GetWidth(), buffer->GetHeight(), bpp == 1 ? TEX_FMT_A8 : TEX_FMT_ARGB) == 1;
}

void CDynamicTexture::RestoreResource() {
  KAutoLock lock(m_lock);
  __CreateEx(m_nWidth, m_nHeight, m_nHints, m_nFormat);
  m_bPending = false;
  // Set after __CreateEx, whose FreeResource clears the flag when a texture existed. New storage
  // has no pixels until Apply uploads some.
  m_bEmpty = true;
}

bool CDynamicTexture::Update(void* data, int length, unsigned int dstX, unsigned int dstY, unsigned int srcX,
                             unsigned int srcY, unsigned int srcPitch, unsigned int width, unsigned int height,
                             bool) {
  {
    KAutoLock lock(m_lock);
    // Pushed pixels replace an attached image buffer, and the buffer is dropped even when the
    // checks below reject the data.
    ReleaseImageBuffer();
    if (!HasRender() || !data || length < 0) return false;
    const unsigned long bpp = BytesPerPixelFromTextureFormat(m_nFormat);
    if (m_nBPP <= 0) return false;  // never created: no pixel size
    // Both rectangles must fit: with 4 bytes per pixel, srcX 10 and width 20 need a pitch of at
    // least 120.
    if (static_cast<unsigned long>(dstX) + width > m_nWidth ||
        static_cast<unsigned long>(dstY) + height > m_nHeight ||
        (static_cast<unsigned long>(srcX) + width) * bpp > srcPitch) {
      return false;
    }
    // Staging has room for the whole texture, 16384 bytes for 64 x 64 ARGB, however small the
    // update.
    const size_t staging = static_cast<size_t>(m_nWidth) * m_nHeight * bpp;
    if (static_cast<size_t>(length) > staging) return false;
    m_nDstX = dstX, m_nDstY = dstY, m_nSrcX = srcX, m_nSrcY = srcY;
    m_nUpdateWidth = width, m_nUpdateHeight = height;
    if (m_pStaging && m_nStagingSize != staging) {
      delete[] m_pStaging;
      m_pStaging = nullptr;
    }
    if (!m_pStaging) {
      m_pStaging = new unsigned char[staging]();
      m_nStagingSize = staging;
    }
    // A second Update before the next Apply writes over the first, so a single upload follows,
    // with the latest width and height.
    std::memcpy(m_pStaging, data, static_cast<size_t>(length));
    m_bStaged = true;
  }
  // Comes after staging, so a redraw caused by the change finds the new pixels.
  BumpInterpolator();
  return true;
}

bool CDynamicTexture::Apply(int slot) {
  m_lock.Lock();
  const bool pending = m_bPending && HasRender();
  m_lock.Unlock();
  // Outside the lock: a derived restore may reach its owner, whose lock
  // comes before this one.
  if (pending) {
    GetRender()->ActivateTextureSlot(static_cast<unsigned int>(slot));
    RestoreResource();
  }
  m_lock.Lock();
  if (m_pImageBuffer) {
    if (m_bEmpty) m_pImageBuffer->SetHint("TextureEmpty", 1);
    void* data = nullptr;
    unsigned int width = 0, height = 0;
    if (m_pImageBuffer->Lock(data, width, height)) {
      // A buffer resized since Create no longer matches the storage; the upload is skipped and the
      // GPU keeps its earlier pixels until Create takes the new size.
      if (width == m_nWidth && height == m_nHeight && m_pTexture && data) {
        const unsigned int bpp = static_cast<unsigned int>(m_nBPP);
        GetRender()->UpdateTexture(m_pTexture, static_cast<const unsigned char*>(data), width * height * bpp, width,
                                   height, UploadFormat(), width * bpp, static_cast<unsigned int>(slot));
        m_bEmpty = false;
      }
      m_pImageBuffer->Unlock();
    }
  } else if (m_bStaged && m_pStaging && m_pTexture) {
    // Reached with a backend texture; without one the staged pixels wait for a later Apply.
    const unsigned int bpp = BytesPerPixelFromTextureFormat(m_nFormat);
    GetRender()->UpdateTexture(m_pTexture, m_pStaging, m_nUpdateWidth * m_nUpdateHeight * bpp, m_nUpdateWidth,
                               m_nUpdateHeight, UploadFormat(), m_nUpdateWidth * bpp,
                               static_cast<unsigned int>(slot));
    // The upload uses up the staging, and the next Update allocates afresh.
    delete[] m_pStaging;
    m_pStaging = nullptr;
    m_nStagingSize = 0;
    m_bStaged = false;
    m_bEmpty = false;
  }
  // Binding may reclaim memory: never under this texture's own lock.
  m_lock.Unlock();
  return CStaticTexture::Apply(slot);
}
