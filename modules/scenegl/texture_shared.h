// Textures whose pixels come from elsewhere: a shared texture stands for
// another texture (for backends that share textures across devices; this
// one shares none, so it binds nothing), and a callback texture copies the
// frames of an outside producer in before it is drawn.
#ifndef MODULES_SCENEGL_TEXTURE_SHARED_H_
#define MODULES_SCENEGL_TEXTURE_SHARED_H_

#include <vector>

#include "modules/gfxsupport/callback_buffer.h"
#include "modules/gfxsupport/kcritsec.h"
#include "modules/scenegl/texture_buffer.h"

class CShareTexture : public CStaticTexture, public IInterpolatorTexture {
 public:
  explicit CShareTexture(CRender* render);
  // The base-class form: registers nothing.
  CShareTexture(CRender* render, int n);
  ~CShareTexture() override;

  void FreeResource() override;
  void RestoreResource() override;
  // The last reference lets go of the source first.
  long Release() override;
  bool Apply(int slot) override;

  // Takes the source (one reference) and its drawing attributes.
  bool Create(CTexture* source);
  // Makes no backend texture: false.
  bool __Create(CTexture* source);
  CTexture* GetSource() const { return m_pSource; }

 private:
  CTexture* m_pSource = nullptr;
};

class CCallbackTexture : public CBufferTexture, public IInterpolatorTexture {
 public:
  CCallbackTexture(CRender* render, ICallbackBuffer* buffer);
  // The base-class form: registers nothing.
  CCallbackTexture(CRender* render, int n, ICallbackBuffer* buffer);
  ~CCallbackTexture() override;

  void RestoreResource() override;
  bool Apply(int slot) override;
  // Any thread: the size taken at the next draw.
  virtual void Resize(int width, int height);

 private:
  void _CheckResize();

  ICallbackBuffer* m_pBuffer;
  bool m_bResizePending = false;
  int m_nPendingWidth = 0;
  int m_nPendingHeight = 0;
  KCritSec m_lock;
  // Where frames land when the backend offers no pixel pointer.
  std::vector<unsigned char> m_frame;
};

// For native code outside the renderer: a callback texture with one
// reference, released with Release.
extern "C" __attribute__((visibility("default"))) CCallbackTexture* CreateCallbackTexture(CRender* render,
                                                                                         ICallbackBuffer* buffer);

#endif  // MODULES_SCENEGL_TEXTURE_SHARED_H_
