// The texture base: size, format, sampling and nine-grid settings, the
// backend texture it owns and binds, GPU byte accounting and the fight for
// memory when it must be rebuilt; the format codes, the CPU-side colour
// filters applied before upload and the image helpers the textures share.
#ifndef MODULES_SCENEGL_TEXTURE_H_
#define MODULES_SCENEGL_TEXTURE_H_

#include <atomic>
#include <string>
#include <vector>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/scenegl/hwresource.h"
#include "modules/scenegl/render.h"

class CRender;
class CGImage;
class CGContext;
class IInterpolator;

enum TexFilter { TEX_FILTER_AUTO = 0, TEX_FILTER_LINEAR = 16, TEX_FILTER_POINT = 32 };
enum TexMarginMode { TEX_MARGIN_AUTO = 0, TEX_MARGIN_FIX = 16, TEX_MARGIN_SCALE = 32 };
enum ByteOrder { BYTE_ORDER_LSB = 0, BYTE_ORDER_MSB = 16 };

// 1 for A8, 8 for AC16, 4 for every other code (RGB included).
unsigned int BytesPerPixelFromTextureFormat(TexFormat format);
// The code of a format name: its first two to four characters; 0 for a
// name shorter than two.
TexFormat TextureFormatCode(const char* name);

// The colour filter a buffer texture applies before each upload.
struct Gamma {
  enum GammaCmd { GAMMA_INVERT = 0, GAMMA_AVG = 1, GAMMA_MAX = 2, GAMMA_MIN = 3, GAMMA_BOOST = 4, GAMMA_REDUCE = 5 };

  // Channel multipliers in units of 1/128; alpha is kept but not used.
  Gamma(int alpha, int red, int green, int blue, char* = nullptr);
  // Appends the command a word names (exact match); other words are ignored.
  void AddGammaCommand(const char* name);

  ARGB multipliers;
  std::vector<GammaCmd> commands;
};

// Runs the filter's commands, then its multipliers, over every pixel in
// place. Nothing without a filter or for a format other than ARGB, XRGB,
// ABGR (premultiplied forms of invert, boost, reduce) and RGB.
void Convert(unsigned char* pixels, int width, int height, int pitch, unsigned long format, Gamma* filter);

// Draws the image into a new bitmap and returns premultiplied pixel rows
// (bytes R, G, B, A for TEX_FMT_RGBA, A, R, G, B for TEX_FMT_ARGB), rows
// packed to width x 4 bytes. The caller releases the context and, when
// allocated is set, frees the rows with delete[]. Null for a null image.
unsigned char* GetPixels(CGImage* image, CGContext*& context, unsigned long format, bool compact, int& size,
                         bool& allocated);
bool IsAlphaPremultiplied(CGContext* context);

class CTexture : public IHWResource {
 public:
  // Registers nothing: the base of concrete textures, which register.
  CTexture(CRender* render, int);
  ~CTexture() override;

  const char* Spy2(SpyResourceFlag item, _object*& value) override;
  int Spy() override { return static_cast<int>(GetBufferSize()); }
  bool HasResource() override { return m_pTexture != nullptr; }

  // A tuple (width, height) of GetSize below.
  virtual _object* GetSize();
  virtual void SetShareable(bool shareable) { m_bShareable = shareable; }
  virtual void** GetTexture() { return m_pTexture; }
  // Binds this texture to a sampler slot of the backend.
  virtual bool Apply(int slot);
  virtual unsigned long GetRequireBufferSize();
  virtual unsigned int GetBufferSize();
  // Rebuilds a missing GPU copy, reclaiming memory from other resources at
  // the given level while the rebuild fails for want of it.
  virtual void ForceRestoreResouce(unsigned int level);

  void SetName(const wchar_t* name) { m_strName = name ? name : L""; }
  const wchar_t* GetName() const { return m_strName.c_str(); }
  void SetMargin(float left, float top, float right, float bottom);
  const float* GetMargin() const { return m_pMargin; }
  void SetFilter(TexFilter filter) { m_filter = filter; }
  TexFilter GetFilter() const { return m_filter; }
  void SetHollow(bool hollow) { m_bHollow = hollow; }
  bool IsHollow() const { return m_bHollow; }
  void SetScale(float x, float y);
  void GetScale(float& x, float& y) const {
    x = m_fScaleX;
    y = m_fScaleY;
  }
  void SetMarginMode(TexMarginMode mode) { m_marginMode = mode; }
  TexMarginMode GetMarginMode() const { return m_marginMode; }
  void EnableDpiaware(bool enable) { m_bDpiAware = enable; }
  bool IsDpiAware() const { return m_bDpiAware; }
  bool IsOrginalRatio() const { return m_bOriginalRatio; }
  bool HasRender() const { return m_pCRender && GetRender(); }
  unsigned int GetBPP() const { return BytesPerPixelFromTextureFormat(m_nFormat); }
  TexFormat GetFormat() const { return m_nFormat; }
  ByteOrder GetByteOrder() const { return m_byteOrder; }
  bool IsCelled() const { return m_bCelled; }
  bool IsEmpty() const { return m_bEmpty; }
  bool IsAlphaPremultiplied() const { return m_bAlphaPremultiplied; }
  float GetExtentU() const { return m_fExtentU; }
  float GetExtentV() const { return m_fExtentV; }
  CRender* GetCRender() const { return m_pCRender; }
  // The size, in points for a DPI-aware texture.
  void GetSize(unsigned int& width, unsigned int& height);
  // The backing scale of the renderer's window; 1 and 1 when it gives none.
  void GetScaleFactor(float& x, float& y) const;

  // Taken by every texture path that asks for GPU memory, before the
  // resource registry's lock.
  static KCritSec s_csTexture;

 protected:
  bool MadeBy(const CRender* owner) const override { return m_pCRender == owner; }
  void OnOrphaned() override { m_pCRender = nullptr; }
  // Deletes the backend texture, if any.
  void DeleteBackendTexture();
  // Takes the source's drawing attributes (ratio, filter, extents, size,
  // format, byte order, premultiplied, hollow, scale, margin mode, celled,
  // DPI awareness); margins, name and shareability stay.
  void CopyDrawingAttributes(const CTexture& source);

  std::wstring m_strName;
  // Python threads set these while the render thread reads them.
  std::atomic<bool> m_bOriginalRatio{true};
  TexFilter m_filter = TEX_FILTER_AUTO;
  std::atomic<float> m_fExtentU{1.0f};
  std::atomic<float> m_fExtentV{1.0f};
  // Written by loaders and creation, read by drawing on other threads.
  std::atomic<unsigned int> m_nWidth{1};
  std::atomic<unsigned int> m_nHeight{1};
  std::atomic<TexFormat> m_nFormat;
  ByteOrder m_byteOrder = BYTE_ORDER_LSB;
  std::atomic<bool> m_bAlphaPremultiplied{false};
  CRender* m_pCRender;
  float* m_pMargin = nullptr;
  bool m_bHollow = false;
  float m_fScaleX = 1.0f;
  float m_fScaleY = 1.0f;
  TexMarginMode m_marginMode = TEX_MARGIN_AUTO;
  bool m_bCelled = false;
  void** m_pTexture = nullptr;
  std::atomic<bool> m_bEmpty{false};
  std::atomic<bool> m_bDpiAware{false};
  bool m_bShareable = false;
  // The backend's answer to the last creation attempt; only -2 (a refused
  // non-urgent creation) is worth reclaiming memory for.
  int m_nCreateResult = 0;
};

// Second base of the textures whose drawings change over time; holds one
// reference on its interpolator.
class IInterpolatorTexture {
 public:
  IInterpolator* GetInterpolator() const { return m_pInterpolator; }

 protected:
  IInterpolatorTexture() = default;
  ~IInterpolatorTexture();
  // Raises a null interpolator's value by 1 so that drawings of the texture
  // count as changed; other interpolators change on their own.
  void BumpInterpolator();

  IInterpolator* m_pInterpolator = nullptr;
};

// Exported for other native code: the texture's AddUse, ReleaseUse, Apply.
extern "C" {
__attribute__((visibility("default"))) long AddUseOfTexture(void* texture);
__attribute__((visibility("default"))) long ReleaseUseOfTexture(void* texture);
__attribute__((visibility("default"))) bool ApplyCTexture(void* texture, int slot);
__attribute__((visibility("default"))) void DumpCurrentTexture();
}

#endif  // MODULES_SCENEGL_TEXTURE_H_
