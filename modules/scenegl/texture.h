// The texture base as the renderer core reads it: size, name, the backend
// texture it owns, the sampling flags that binding hands to the backend, and
// the mixin through which an animated texture exposes its interpolator.
#ifndef MODULES_SCENEGL_TEXTURE_H_
#define MODULES_SCENEGL_TEXTURE_H_

#include <string>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/scenegl/hwresource.h"

class CRender;
class IInterpolator;

class CTexture : public IHWResource {
 public:
  // Registers nothing: the base of concrete textures, which register.
  CTexture(CRender* render, int);
  ~CTexture() override;

  const char* Spy2(SpyResourceFlag item, _object*& value) override;
  int Spy() override { return static_cast<int>(GetBufferSize()); }
  bool HasResource() override { return m_pTexture != nullptr; }

  // A tuple (width, height).
  virtual _object* GetSize();
  virtual void SetShareable(bool shareable) { m_bShareable = shareable; }
  virtual void** GetTexture() { return m_pTexture; }
  // Binds this texture to a sampler slot of the backend.
  virtual bool Apply(int slot);
  virtual unsigned long GetRequireBufferSize();
  virtual unsigned int GetBufferSize();

  void SetName(const wchar_t* name) { m_strName = name ? name : L""; }
  const wchar_t* GetName() const { return m_strName.c_str(); }
  bool IsOrginalRatio() const { return m_bOriginalRatio; }
  bool IsAlphaPremultiplied() const { return m_bAlphaPremultiplied; }
  float GetExtentU() const { return m_fExtentU; }
  float GetExtentV() const { return m_fExtentV; }
  void GetSize(unsigned int& width, unsigned int& height) const {
    width = m_nWidth;
    height = m_nHeight;
  }

  // Taken by every texture path that asks for GPU memory, before the
  // resource registry's lock.
  static KCritSec s_csTexture;

 protected:
  std::wstring m_strName;
  bool m_bOriginalRatio = true;
  float m_fExtentU = 1.0f;
  float m_fExtentV = 1.0f;
  unsigned int m_nWidth = 1;
  unsigned int m_nHeight = 1;
  unsigned int m_nFormat;
  bool m_bAlphaPremultiplied = false;
  CRender* m_pCRender;
  bool m_bShareable = false;
  void** m_pTexture = nullptr;
};

// Second base of the textures whose drawings change over time; holds one
// reference on its interpolator.
class IInterpolatorTexture {
 public:
  IInterpolator* GetInterpolator() const { return m_pInterpolator; }

 protected:
  IInterpolatorTexture() = default;
  ~IInterpolatorTexture();

  IInterpolator* m_pInterpolator = nullptr;
};

#endif  // MODULES_SCENEGL_TEXTURE_H_
