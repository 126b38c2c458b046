// The OpenGL backend's native textures and its two render-target
// strategies: framebuffer objects where the driver has them, copies out of
// the window's back buffer otherwise. Native textures travel through the
// core as untyped void** and are released through vesk::IUnknown.
#ifndef MODULES_SCENEGL_GLX_TEXTURE_H_
#define MODULES_SCENEGL_GLX_TEXTURE_H_

#include <atomic>

#include "modules/scenegl/render.h"

struct DDSIMAGE_INFO;
class CGlxRender;

// Clears errors a caller left behind, so that the next check sees ours.
void DrainGlErrors();

class CGlxTexture : public IUnknown {
 public:
  // Allocates level 0 of width x height; invalid when OpenGL refuses.
  CGlxTexture(TexFormat format, int width, int height);
  // Uploads level 0 of an S3TC image of |size| bytes; invalid when the
  // kind, format or size does not fit or OpenGL refuses.
  CGlxTexture(const DDSIMAGE_INFO& info, const unsigned char* data, int size);
  CGlxTexture(const CGlxTexture&) = delete;
  CGlxTexture& operator=(const CGlxTexture&) = delete;

  vesk::ULONG AddRef() override;
  // Destroys the texture when the count reaches 0; returns the new count.
  vesk::ULONG Release() override;
  virtual ~CGlxTexture();
  virtual bool IsValid() { return m_nTexture != 0; }

  unsigned int Name() const { return m_nTexture; }
  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }
  unsigned int Size() const { return m_nSize; }

  static CGlxTexture* From(void** native) { return reinterpret_cast<CGlxTexture*>(native); }
  void** Native() { return reinterpret_cast<void**>(this); }

 protected:
  std::atomic<long> m_cRef{1};
  unsigned int m_nTexture = 0;
  int m_nWidth = 0;
  int m_nHeight = 0;
  unsigned int m_nSize = 0;
};

// Drawn into, and so stored bottom-up.
class CGlxRenderTexture : public CGlxTexture {
 public:
  using CGlxTexture::CGlxTexture;
};

class CGlxFBORenderTexture : public CGlxRenderTexture {
 public:
  CGlxFBORenderTexture(TexFormat format, int width, int height);
  ~CGlxFBORenderTexture() override;
  bool IsValid() override { return m_nTexture != 0 && m_nFramebuffer != 0; }

  unsigned int Framebuffer() const { return m_nFramebuffer; }

 private:
  unsigned int m_nFramebuffer = 0;
};

class CGlxCopyRenderTexture : public CGlxRenderTexture {
 public:
  using CGlxRenderTexture::CGlxRenderTexture;

  bool HasContent() const { return m_bHasContent; }
  void SetHasContent() { m_bHasContent = true; }

 private:
  bool m_bHasContent = false;
};

class CGlxRTTManager {
 public:
  virtual void** CreateRenderTexture(TexFormat format, int width, int height) = 0;
  virtual void BindRenderTexture(void** texture) = 0;
  virtual void RestoreRenderTexture(void**) {}
  virtual void UnbindRenderTexture(void** texture) = 0;
  virtual ~CGlxRTTManager() = default;
};

class CGlxFBOManager : public CGlxRTTManager {
 public:
  void** CreateRenderTexture(TexFormat format, int width, int height) override;
  void BindRenderTexture(void** texture) override;
  void UnbindRenderTexture(void** texture) override;
};

class CGlxCopyManager : public CGlxRTTManager {
 public:
  explicit CGlxCopyManager(CGlxRender* render) : m_pRender(render) {}

  void** CreateRenderTexture(TexFormat format, int width, int height) override;
  // The target is drawn in the window's back buffer, cleared first.
  void BindRenderTexture(void** texture) override;
  // Redraws what the target held into the back buffer, once it holds any.
  void RestoreRenderTexture(void** texture) override;
  // Copies the drawing into the texture and clears the back buffer.
  void UnbindRenderTexture(void** texture) override;

 private:
  CGlxRender* m_pRender;
};

#endif  // MODULES_SCENEGL_GLX_TEXTURE_H_
