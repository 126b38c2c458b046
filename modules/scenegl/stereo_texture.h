// Stereo render textures (one render target per eye, bound on consecutive
// slots) and VR textures, whose eye geometry comes from a head-mounted
// display presenter.
#ifndef MODULES_SCENEGL_STEREO_TEXTURE_H_
#define MODULES_SCENEGL_STEREO_TEXTURE_H_

#include <vector>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/scenegl/api/vr_presenter.h"
#include "modules/scenegl/render_texture.h"

class CStereoRenderTexture : public CStaticTexture {
 public:
  // Makes both eyes; registers itself.
  explicit CStereoRenderTexture(CRender* render);
  // Makes both eyes; registers nothing (the base of VR textures).
  CStereoRenderTexture(CRender* render, int n);
  ~CStereoRenderTexture() override;

  void FreeResource() override;
  void RestoreResource() override;
  bool HasResource() override { return !m_vEyes.empty(); }
  void SetShareable(bool shareable) override;
  bool Apply(int slot) override;

  virtual bool __Create();
  // The left eye's native texture for views 1 and 4, the right one's for 2
  // and 5, null otherwise.
  virtual void** getStereoTexture(int view);
  virtual float getInterpupillaryDistance() { return m_fInterpupillaryDistance; }

  bool Create(unsigned int width, unsigned int height, TexFormat format = TEX_FMT_ARGB);
  void CheckRestoreResource();
  CRenderTexture* getLeftEyeTexture() const { return m_vEyes.size() > 0 ? m_vEyes[0] : nullptr; }
  CRenderTexture* getRightEyeTexture() const { return m_vEyes.size() > 1 ? m_vEyes[1] : nullptr; }
  void setInterpupillaryDistance(float distance) { m_fInterpupillaryDistance = distance; }

 protected:
  std::vector<CRenderTexture*> m_vEyes;  // left, right; one reference each
  float m_fInterpupillaryDistance = 0;
};

class CVRTexture : public CStereoRenderTexture {
 public:
  CVRTexture(CRender* render, vesk::IVRPresenter* presenter);
  ~CVRTexture() override;

  void FreeResource() override;
  // Makes no eye textures: a VR texture never has a GPU texture of its own.
  bool __Create() override { return false; }
  void** getStereoTexture(int view) override;
  float getInterpupillaryDistance() override;

  // Reads the presenter's eye geometry again.
  void reset();
  void present();
  // Python forms: the identifier ("" when the presenter refuses), (width,
  // height), (near, far); the last two read without the lock.
  _object* getId();
  _object* getViewSize();
  _object* getViewDepth();
  void getViewSize(long& width, long& height);
  void getViewDepth(float& zNear, float& zFar);
  void getLeftFovTangentValues(float (&out)[4]);
  void getRightFovTangentValues(float (&out)[4]);
  long getFramerate();
  float getFocalLength();
  float getFov();
  uint64_t getCapabilities();
  long NotifyEvent(const char* name, long a, long b);

 private:
  vesk::IVRPresenter* m_pPresenter;
  uint64_t m_nCapabilities = 0;
  float m_fNear = 10.0f;
  float m_fFar = 10000.0f;
  vesk::VRTextureSet m_leftSet = {};
  vesk::VRTextureSet m_rightSet = {};
  long m_nViewWidth = 0;
  long m_nViewHeight = 0;
  float m_leftTangents[4] = {};   // up, down, left, right
  float m_rightTangents[4] = {};
  long m_nFrameRate = 0;
  float m_fFocalLength = 0;
  float m_fFov = 0;
  KCritSec m_lock;
};

#endif  // MODULES_SCENEGL_STEREO_TEXTURE_H_
