// Textures of image files and encoded image bytes, decoded at once or on a
// loader thread and uploaded at their first drawing; the reloadable form;
// and animated textures, one file texture per frame.
#ifndef MODULES_SCENEGL_TEXTURE_FILE_H_
#define MODULES_SCENEGL_TEXTURE_FILE_H_

#include <condition_variable>
#include <mutex>
#include <vector>

#include "modules/gfxsupport/kthread.h"
#include "modules/scenegl/texture_buffer.h"

namespace vesk {
void SetThreadName(unsigned long thread, const char* name);
}

class CFileTexture : public CBufferTexture, public KThread {
 public:
  explicit CFileTexture(CRender* render);
  CFileTexture(CRender* render, int n);
  ~CFileTexture() override;

  void Trace() override {}
  void WithDrawResource() override;
  void RestoreResource() override;
  bool Apply(int slot) override;
  uintptr_t ThreadProc() override;

  // Prefers the "@2x" file on a doubled display; gamma is a Python tuple of
  // colour commands or null.
  bool Create(const wchar_t* path, unsigned int maxWidth, unsigned int maxHeight, _object* gamma, bool async,
              bool decoderFlag = true);
  bool _Create(const wchar_t* path, unsigned int maxWidth, unsigned int maxHeight, bool async);
  bool CreateFromFileStream(char* data, int length, unsigned int maxWidth, unsigned int maxHeight, _object* gamma,
                            bool unused);
  bool __Create(const wchar_t* path, unsigned int maxWidth, unsigned int maxHeight);
  bool IsLoaded();
  // The decoder does not consult the flag: a running load completes.
  void Cancel() { m_bCancel = true; }
  void SetQualityLevel(int level) { m_nQuality = level; }
  void FreeFileBitmap();
  void _InitGamma(_object* gamma);
  bool IsDdsKind() const { return m_nLoaderKind == 1; }
  // Waits until no loader thread runs for this texture.
  void WaitForLoader();

 protected:
  unsigned int m_nLoaderKind = 0;
  unsigned int m_nMaxWidth = 1;
  unsigned int m_nMaxHeight = 1;
  bool m_bCancel = false;
  bool m_bLoaded = false;
  bool m_bKeepBitmap = false;
  bool m_bDecoderFlag = true;
  KCritSec m_csBitmap;
  KCritSec m_csLoaded;
  CGImage* m_pBitmap = nullptr;
  int m_nQuality = 0;

  std::mutex m_loaderLock;
  std::condition_variable m_loaderDone;
  bool m_bLoading = false;
};

// A file texture whose null interpolator marks each reload as a change.
class CFileTextureEx : public CFileTexture, public IInterpolatorTexture {
 public:
  explicit CFileTextureEx(CRender* render);
  CFileTextureEx(CRender* render, int n);
  void Reload(bool async = false);
};

class CAnimatedTexture : public CTexture, public IInterpolatorTexture {
 public:
  // Creates frameCount empty file textures; takes a reference on the
  // interpolator when one is given.
  CAnimatedTexture(CRender* render, int frameCount, double duration, IInterpolator* interpolator, bool flag);
  CAnimatedTexture(CRender* render, int n, int frameCount, double duration, IInterpolator* interpolator, bool flag);

  void Trace() override {}
  void FreeResource() override;
  void RestoreResource() override {}
  bool HasResource() override { return !m_frames.empty(); }
  long Release() override;
  _object* GetSize() override;
  bool Apply(int slot) override;
  unsigned int GetBufferSize() override { return 0; }

  bool Create(unsigned int index, const wchar_t* path, int maxWidth, int maxHeight);
  bool CreateFromFileStream(unsigned int index, char* data, int length, int maxWidth, int maxHeight);
  // The frame for a time in seconds; null without frames.
  CFileTexture* GetCurrentTexture(double seconds);
  void Reset();
  void SetQualityLevel(int level);
  int GetCurrentFrame() const { return m_nCurrent; }
  size_t GetFrameCount() const { return m_frames.size(); }

 private:
  void MakeFrames(int frameCount);

  double m_fDuration;
  std::vector<CFileTexture*> m_frames;
  bool m_bFlag;
  int m_nCurrent = 0;
};

#endif  // MODULES_SCENEGL_TEXTURE_FILE_H_
