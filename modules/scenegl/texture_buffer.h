// Textures filled from the CPU side: a static texture owns one backend
// texture; a buffer texture keeps its source (raw pixels, an image, an image
// object) so it can give its GPU copy up and rebuild it; a dynamic texture
// takes new pixels from Python or from an attached image buffer.
#ifndef MODULES_SCENEGL_TEXTURE_BUFFER_H_
#define MODULES_SCENEGL_TEXTURE_BUFFER_H_

#include <string>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/scenegl/texture.h"

class IImageBuffer;

constexpr unsigned long TXHINT_DEFAULT = 0;
constexpr unsigned long TXHINT_DYNAMIC = 1;
constexpr unsigned long TXHINT_SYSTEMMEM = 256;
constexpr unsigned long TXHINT_SHARE = 0x10000;

// An image made outside the renderer; the texture owns the record, not the
// image.
struct KImage {
  CGImage* image = nullptr;
  KCritSec lock;
};

class CStaticTexture : public CTexture {
 public:
  CStaticTexture(CRender* render, int n) : CTexture(render, n) {}
  ~CStaticTexture() override;

  void Trace() override {}
  void FreeResource() override;
  // Rebuilds a missing backend texture (every reclamation level), binds.
  bool Apply(int slot) override;

  bool LockTexture(void*& bits, int& pitch, int width, int height);
  void UnlockTexture();

 protected:
  std::atomic<bool> m_bPending{false};
};

// Results: 1 success, 0 failure, -1 without renderer or backend, -2 when the
// backend refused a non-urgent creation.
class CBufferTexture : public CStaticTexture {
 public:
  explicit CBufferTexture(CRender* render);
  CBufferTexture(CRender* render, int n) : CStaticTexture(render, n) {}
  ~CBufferTexture() override;

  void Trace() override {}
  const char* Spy2(SpyResourceFlag item, _object*& value) override;
  void WithDrawResource() override;
  void RestoreResource() override;
  bool Apply(int slot) override;
  // Declares an empty texture, built at its first use.
  virtual int Create(unsigned int width, unsigned int height, TexFormat format);

  int __CreateEx(unsigned int width, unsigned int height, unsigned long hints, TexFormat format);
  int SetRaw(const char* data, int length, unsigned int width, unsigned int height, const char* format);
  int CreateFromRaw(char* data, int length, unsigned int width, unsigned int height, const char* format, bool keep,
                    const char* textureFormat, bool now);
  int __CreateFromRaw(char* data, int length, unsigned int width, unsigned int height, const char* format,
                      bool copy, const char* textureFormat);
  int CreateFromFileStream(char* data, int length, bool now);
  // Takes over the caller's reference unless copy is set.
  int CreateFromBitmap(CGImage* image, bool now, bool copy);
  int CreateFromBitmapRegion(CGImage* image, unsigned int x, unsigned int y, unsigned int width,
                             unsigned int height, bool now);
  // Takes ownership of the record.
  int CreateFromImage(KImage* image, bool now);

  void FreeCacheBuffer();
  int RestoreFromBitmap();
  int RestoreFromRaw();
  int RestoreFromImage();

  bool IsPending() const { return m_bPending; }
  void GetBackendSize(unsigned int& width, unsigned int& height) const {
    width = m_nTexWidth;
    height = m_nTexHeight;
  }
  void SetFilter(Gamma* filter) {
    delete m_pGamma;
    m_pGamma = filter;
  }

 protected:
  bool HasSource() const { return m_pImage || m_pKImage || m_pRaw; }
  // Builds the backend texture now, or marks it for the first Apply; 1.
  int BuildNowOrLater(bool now);
  // Makes the backend texture from an image drawn as premultiplied rows
  // (colour filter applied); the premultiplied flag follows the bitmap.
  int UploadBitmap(CGImage* image);

  unsigned int m_nTexWidth = 0;
  unsigned int m_nTexHeight = 0;
  CGImage* m_pImage = nullptr;
  KImage* m_pKImage = nullptr;
  char* m_pRaw = nullptr;
  int m_nRawLength = 0;
  bool m_bKeepRaw = false;
  char m_szRawFormat[5] = {};
  Gamma* m_pGamma = nullptr;
};

class CDynamicTexture : public CBufferTexture, public IInterpolatorTexture {
 public:
  explicit CDynamicTexture(CRender* render);
  // endless: an interpolator that changes every frame instead of a null one.
  CDynamicTexture(CRender* render, bool endless);
  CDynamicTexture(CRender* render, int n);
  ~CDynamicTexture() override;

  void Trace() override {}
  void RestoreResource() override;
  bool Apply(int slot) override;

  using CBufferTexture::Create;
  bool Create(unsigned int width, unsigned int height, TexFormat format, unsigned long hints);
  // Takes one reference on the buffer, size and format from it.
  bool Create(IImageBuffer* buffer);
  // Stages pixels for the next Apply. The block lands at the texture's
  // origin; offsets and pitch are checked only.
  bool Update(void* data, int length, unsigned int dstX, unsigned int dstY, unsigned int srcX, unsigned int srcY,
              unsigned int srcPitch, unsigned int width, unsigned int height, bool unused = false);
  bool Update(char* data, int length, unsigned int dstX, unsigned int dstY, unsigned int srcX, unsigned int srcY,
              unsigned int srcPitch, unsigned int width, unsigned int height, bool unused = false) {
    return Update(static_cast<void*>(data), length, dstX, dstY, srcX, srcY, srcPitch, width, height, unused);
  }
  void SetAlphaPremultiplied(bool premultiplied) { m_bAlphaPremultiplied = premultiplied; }
  void SetByteOrder(ByteOrder order) { m_byteOrder = order; }
  void GetMemoryInfo(char*) {}

 protected:
  // The format an upload hands the backend: LSB ARGB goes up as BGRA.
  TexFormat UploadFormat() const;
  void ReleaseImageBuffer();

  unsigned long m_nHints = TXHINT_DYNAMIC;
  KCritSec m_lock;
  bool m_bStaged = false;
  unsigned char* m_pStaging = nullptr;
  size_t m_nStagingSize = 0;
  int m_nBPP = 0;
  IImageBuffer* m_pImageBuffer = nullptr;
  unsigned int m_nDstX = 0, m_nDstY = 0;
  unsigned int m_nSrcX = 0, m_nSrcY = 0;
  unsigned int m_nUpdateWidth = 0, m_nUpdateHeight = 0;
};

#endif  // MODULES_SCENEGL_TEXTURE_BUFFER_H_
