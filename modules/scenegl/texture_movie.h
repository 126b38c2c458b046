// Movie textures: a texture whose pixels live in a frame sink (normally the
// video presenter). Drawing binds the sink's current picture; the render
// thread reaches every movie texture through one list to pace video frames.
#ifndef MODULES_SCENEGL_TEXTURE_MOVIE_H_
#define MODULES_SCENEGL_TEXTURE_MOVIE_H_

#include <cstdint>
#include <vector>

#include "modules/gfxsupport/frame_sink.h"
#include "modules/gfxsupport/kcritsec.h"
#include "modules/scenegl/texture.h"

class IImageBuffer;

// The read-back record of request 33; Python builds and reads the same
// record. The pixels belong to whoever set them.
struct CMovieTextureData {
  unsigned char* buffer;  // width x height x 4 bytes
  long width;
  long height;
  long stride;  // bytes per row
};

class CMovieTexture : public CTexture, public IInterpolatorTexture {
 public:
  CMovieTexture(CRender* render, vesk::IAllocator* sink, bool flag);
  // The base-class form: registers nothing.
  CMovieTexture(CRender* render, int n, vesk::IAllocator* sink, bool flag);
  ~CMovieTexture() override;

  void Trace() override {}
  void FreeResource() override;
  void PostInitial() override;
  _object* GetSize() override;
  void SetShareable(bool shareable) override;
  bool Apply(int slot) override;

  vesk::IAllocator* GetAllocator() const { return m_pAllocator; }
  // The constructor's flag, kept for whoever made the texture.
  bool GetFlag() const { return m_bFlag; }
  float GetRatio();
  float GetRatioEx();
  int GetWidth();
  int GetHeight();
  int GetTextureWidth();
  int GetTextureHeight();
  int GetInputLayout();
  void SetInputLayout(int layout);
  void SetOutputLayout(int layout);
  long long GetPTS();
  bool SetHint(const char* name, int value);
  void SetMajor(bool major);
  bool IsMajor();
  void SetImmediate(bool immediate);
  // The texture's size becomes the sink's texture size.
  void UpdateVideoSize();
  int GetStatus();
  void NotifyVsync(long long time);
  // Whether the picture changed since the last call (always while the sink
  // is not playing).
  bool CheckFrameUpdate();

  // Read-backs of the current picture. The Python form returns a tuple
  // (bytes, width, height, pitch), or None when the copy fails; the buffer
  // form takes 4-byte pixels of the texture's size only. The record form
  // runs on the render thread (request 33).
  _object* GetData();
  bool GetData(IImageBuffer* buffer);
  bool GetData(CMovieTextureData* data);

  // The render thread's view of all movie textures.
  static bool GetFrameInfo(unsigned int* rateNumerator, unsigned int* rateDenominator, int* frameNumber);
  static bool NotifyMovieVsync(IInterpolator* interpolator, long long time);
  static bool HasInterpolator(IInterpolator* interpolator);
  static bool CheckUpdate();

  static std::vector<CMovieTexture*> s_MovieTextures;
  static KCritSec s_lock;

 private:
  // Runs request 33 on the renderer's thread with a record of |pixels|.
  bool ReadBack(unsigned char* pixels, unsigned int width, unsigned int height);

  vesk::IAllocator* m_pAllocator;
  bool m_bFlag;
  int32_t m_nLastFrame = 0;
  bool m_bMajor = false;
  bool m_bImmediate = false;
};

#endif  // MODULES_SCENEGL_TEXTURE_MOVIE_H_
