// Text rendered by the font library at the display's backing scale and
// uploaded as a buffer texture that reports its size in points.
#ifndef MODULES_SCENEGL_TEXTURE_FONT_H_
#define MODULES_SCENEGL_TEXTURE_FONT_H_

#include <string>

#include "modules/scenegl/texture_buffer.h"
#include "vesk/font/font_types.h"

class CFontTexture : public CBufferTexture {
 public:
  explicit CFontTexture(CRender* render);
  CFontTexture(CRender* render, int n);
  ~CFontTexture() override;

  void Trace() override {}
  void WithDrawResource() override;
  void RestoreResource() override;

  // (rendered, width in points, height in points, (extent, extent)).
  _object* Create(const wchar_t* face, float size, float maxWidth, float valueA, float valueB, const wchar_t* text,
                  unsigned long hint, bool immediate, int clearType);
  _object* CreateML(const wchar_t* face, float size, float maxWidth, float maxHeight, int maxLines, float valueA,
                    float valueB, const wchar_t* text, unsigned long hint, bool immediate, int clearType);
  void __Create(const wchar_t* face, float size, float maxWidth, float valueA, float valueB, const wchar_t* text,
                unsigned long hint);
  void __CreateML(const wchar_t* face, float size, float maxWidth, float maxHeight, int maxLines, float valueA,
                  float valueB, const wchar_t* text, unsigned long hint);
  bool UseClearType() const { return m_nClearType != 0; }

 private:
  // What Create and CreateML share once their own limits are stored.
  _object* Start(bool multiLine, const wchar_t* face, float size, float valueA, float valueB, const wchar_t* text,
                 unsigned long hint, bool immediate, int clearType);
  CGImage* Render(bool multiLine);
  void Upload(bool multiLine);
  // Whether the renderer draws sub-pixel text (a ClearType effect exists).
  bool SupportClearType() const;

  bool m_bMultiLine = false;
  std::wstring m_strFace;
  float m_fSize = 1.0f;
  float m_fMaxWidth = 1.0f;
  float m_fValueA = 0, m_fValueB = 0;
  float m_fBlockWidth = 0, m_fBlockHeight = 0;
  int m_nMaxLines = 0;
  unsigned long m_nHint = 0;
  int m_nClearType = 0;
  bool m_bFontFlag = false;
  FontRect m_rect = {0, 0, 0.0, 1.0};
  CGImage* m_pRendered = nullptr;
};

#endif  // MODULES_SCENEGL_TEXTURE_FONT_H_
