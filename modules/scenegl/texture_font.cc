/*
 * Renders text to a bitmap through the font library and turns that bitmap into a texture. Create
 * and CreateML store their own limits and meet in Start, which renders at once because the caller
 * needs the size back, while the upload may come later. m_pRendered carries the bitmap from Start
 * to Upload, which takes it over and releases it. The text and its settings stay in the members,
 * so RestoreResource can render again once the bitmap is gone.
 */
#include "modules/scenegl/texture_font.h"

#include <cmath>

#include "modules/common/py_compat.h"
#include "modules/gfxsupport/platform/cg_image.h"
#include "vesk/font/veskfont.h"

CFontTexture::CFontTexture(CRender* render, int n) : CBufferTexture(render, n) { m_filter = TEX_FILTER_POINT; }

CFontTexture::CFontTexture(CRender* render) : CFontTexture(render, 0) { PostInitial(); }

CFontTexture::~CFontTexture() {
  if (m_pRendered) m_pRendered->Release();
}

bool CFontTexture::SupportClearType() const { return GetRender() && GetRender()->GetClearTypeEffect(0); }

// Works from the stored members alone, with lengths multiplied by the display scale: size 12 at
// scale 2 is rendered as 24. It fills m_rect, and the caller owns the returned image, which may be
// null.
CGImage* CFontTexture::Render(bool multiLine) {
  float sx, sy;
  GetScaleFactor(sx, sy);
  ClearType mode = static_cast<ClearType>(m_nClearType);
  CGImage* image;
  if (multiLine) {
    image = CreateFontImageMLEx(m_strFace.c_str(), m_nMaxLines, m_strName.c_str(), static_cast<FontHint>(m_nHint),
                                &m_rect, &mode, m_fSize * sx, m_fBlockWidth * sx, m_fBlockHeight * sy, m_fValueA,
                                m_fValueB, &m_bFontFlag);
  } else {
    image = CreateFontImageEx(m_strFace.c_str(), m_strName.c_str(), static_cast<FontHint>(m_nHint), &m_rect, &mode,
                              &m_bFontFlag, m_fSize * sx, m_fMaxWidth * sx, m_fValueA, m_fValueB);
  }
  // The library gets the mode by pointer and may change it, so the mode really used is kept for
  // Upload and for later renders.
  m_nClearType = mode;
  return image;
}

_object* CFontTexture::Create(const wchar_t* face, float size, float maxWidth, float valueA, float valueB,
                              const wchar_t* text, unsigned long hint, bool immediate, int clearType) {
  m_fMaxWidth = maxWidth;
  return Start(false, face, size, valueA, valueB, text, hint, immediate, clearType);
}

_object* CFontTexture::CreateML(const wchar_t* face, float size, float maxWidth, float maxHeight, int maxLines,
                                float valueA, float valueB, const wchar_t* text, unsigned long hint, bool immediate,
                                int clearType) {
  m_fBlockWidth = maxWidth;
  m_fBlockHeight = maxHeight;
  m_nMaxLines = maxLines;
  return Start(true, face, size, valueA, valueB, text, hint, immediate, clearType);
}

_object* CFontTexture::Start(bool multiLine, const wchar_t* face, float size, float valueA, float valueB,
                             const wchar_t* text, unsigned long hint, bool immediate, int clearType) {
  // A bitmap still waiting from an earlier call is dropped, so Upload can't show the old text.
  if (m_pRendered) m_pRendered->Release();
  m_pRendered = nullptr;
  m_bMultiLine = multiLine;
  m_strFace = face ? face : L"";
  m_fSize = size;
  m_fValueA = valueA;
  m_fValueB = valueB;
  SetName(text);
  m_nHint = hint;
  m_nClearType = SupportClearType() ? clearType : 0;
  EnableDpiaware(true);
  float sx, sy;
  GetScaleFactor(sx, sy);
  m_pRendered = Render(multiLine);
  // On failure nothing is scheduled for upload, and Python gets False with a zero size.
  if (!m_pRendered) return Py_BuildValue("Oii(dd)", Py_False, 0, 0, 0.0, 1.0);
  m_nWidth = static_cast<unsigned int>(m_rect.width);
  m_nHeight = static_cast<unsigned int>(m_rect.height);
  BuildNowOrLater(immediate);
  // The texture keeps its pixel size while Python gets whole points, rounded down: 201 pixels at
  // scale 2 give 100. Only single-line text reports the extents of m_rect.
  return Py_BuildValue("Oii(dd)", Py_True, static_cast<int>(std::floor(m_rect.width / sx)),
                       static_cast<int>(std::floor(m_rect.height / sy)), multiLine ? 0.0 : m_rect.left,
                       multiLine ? 1.0 : m_rect.scale);
}

void CFontTexture::Upload(bool multiLine) {
  FreeResource();
  CGImage* image = m_pRendered;
  m_pRendered = nullptr;
  // Ownership has moved to the local pointer, so the member can't be released a second time by
  // Start or the destructor.
  if (!image) image = Render(multiLine);  // restoring after a withdrawal
  if (!image) return;
  UploadBitmap(image);
  // Sub-pixel text carries its coverage per channel, not premultiplied.
  if (m_nClearType != 0) m_bAlphaPremultiplied = false;
  image->Release();
}

void CFontTexture::__Create(const wchar_t*, float, float, float, float, const wchar_t*, unsigned long) {
  Upload(false);
}

void CFontTexture::__CreateML(const wchar_t*, float, float, float, int, float, float, const wchar_t*,
                              unsigned long) {
  Upload(true);
}

void CFontTexture::RestoreResource() {
  Upload(m_bMultiLine);
  m_bPending = false;
}

void CFontTexture::WithDrawResource() {
  KAutoLock lock(s_csTexture);
  FreeResource();
}
