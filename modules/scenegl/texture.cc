#include "modules/scenegl/texture.h"

#include "modules/common/py_callback.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/render.h"
#include "modules/scenegl/transforms.h"
#include "vesk/interpolator/interpolator.h"

KCritSec CTexture::s_csTexture;

CTexture::CTexture(CRender* render, int n)
    : IHWResource(render ? render->GetRenderer() : nullptr, n), m_nFormat(TEX_FMT_ARGB), m_pCRender(render) {}

CTexture::~CTexture() {
  IRender* backend = GetRender();
  if (m_pTexture && backend) backend->DeleteTexture(m_pTexture);
}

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

_object* CTexture::GetSize() {
  return Py_BuildValue("(ii)", static_cast<int>(m_nWidth), static_cast<int>(m_nHeight));
}

bool CTexture::Apply(int slot) {
  if (GetRender()) GetRender()->ApplyTexture(slot, this);
  return true;
}

unsigned long CTexture::GetRequireBufferSize() {
  unsigned long bpp = m_nFormat == TEX_FMT_A8 ? 1 : m_nFormat == TEX_FMT_AC16 ? 8 : 4;
  return static_cast<unsigned long>(m_nWidth) * m_nHeight * bpp;
}

unsigned int CTexture::GetBufferSize() {
  IRender* backend = GetRender();
  return m_pTexture && backend ? backend->GetTextureSize(m_pTexture) : 0;
}

IInterpolatorTexture::~IInterpolatorTexture() {
  if (m_pInterpolator) m_pInterpolator->Release();
}

IInterpolatorTransform::~IInterpolatorTransform() {
  if (m_pInterpolator) m_pInterpolator->Release();
}
