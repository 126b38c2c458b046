/*
 * Presents a pair of render textures, one per eye, as a single texture, and extends that pair to a
 * headset driven through a presenter. Create() just records the request, and the eye textures are
 * built on the first Apply() or CheckRestoreResource(). For the headset, reset() caches the
 * presenter's optics under m_lock, which the native getters for those numbers also take. A
 * capability bit decides whether frames come from the presenter's own texture sets or from the eye
 * textures, so reset() has to run before anything tests it.
 */
#include "modules/scenegl/stereo_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "modules/common/py_compat.h"
#include "modules/scenegl/crender.h"

// --- CStereoRenderTexture --------------------------------------------------

CStereoRenderTexture::CStereoRenderTexture(CRender* render) : CStereoRenderTexture(render, 0) { PostInitial(); }

// Does not call PostInitial(), unlike the public form that delegates here; CVRTexture builds on
// this one and registers itself as unlisted instead. Index 0 is the left eye and index 1 the
// right.
CStereoRenderTexture::CStereoRenderTexture(CRender* render, int n) : CStaticTexture(render, n) {
  m_filter = TEX_FILTER_LINEAR;
  m_vEyes.push_back(new CRenderTexture(render));
  m_vEyes.push_back(new CRenderTexture(render));
}

CStereoRenderTexture::~CStereoRenderTexture() {
  // The eyes are reference counted, so the references taken at construction are released and not
  // deleted.
  for (CRenderTexture* eye : m_vEyes) eye->Release();
  m_vEyes.clear();
  // The left eye owned it.
  m_pTexture = nullptr;
}

bool CStereoRenderTexture::Create(unsigned int width, unsigned int height, TexFormat format) {
  if (width == 0 || height == 0) return false;
  m_nWidth = width;
  m_nHeight = height;
  m_nFormat = format;
  // True from this method means the request was accepted, not that a texture exists yet.
  m_bPending = true;
  return true;
}

bool CStereoRenderTexture::__Create() {
  bool ok = true;
  // The call stands before && ok, so the second eye is created even if the first failed.
  for (CRenderTexture* eye : m_vEyes) ok = eye->__Create(m_nWidth, m_nHeight, m_nFormat) && ok;
  // Borrowed from the left eye for code that treats this object as a plain texture. It must be
  // cleared whenever that eye frees its texture.
  m_pTexture = m_vEyes.empty() ? nullptr : m_vEyes[0]->GetTexture();
  return ok;
}

void CStereoRenderTexture::RestoreResource() {
  __Create();
  // Cleared whatever __Create() returned, so a failed creation is not repeated on each Apply().
  m_bPending = false;
}

void CStereoRenderTexture::CheckRestoreResource() {
  if (m_bPending) RestoreResource();
}

void CStereoRenderTexture::FreeResource() {
  for (CRenderTexture* eye : m_vEyes) eye->FreeResource();
  m_pTexture = nullptr;
}

void CStereoRenderTexture::SetShareable(bool shareable) {
  m_bShareable = shareable;
  for (CRenderTexture* eye : m_vEyes) eye->SetShareable(shareable);
}

// Occupies two neighbouring slots: Apply(0) puts the left eye in 0 and the right in 1. Both are
// attempted even if the left one fails.
bool CStereoRenderTexture::Apply(int slot) {
  if (m_bPending) RestoreResource();
  if (m_vEyes.size() < 2) return false;
  const bool left = m_vEyes[0]->Apply(slot);
  const bool right = m_vEyes[1]->Apply(slot + 1);
  return left && right;
}

void** CStereoRenderTexture::getStereoTexture(int view) {
  if (view == 1 || view == 4) return getLeftEyeTexture() ? getLeftEyeTexture()->GetTexture() : nullptr;
  if (view == 2 || view == 5) return getRightEyeTexture() ? getRightEyeTexture()->GetTexture() : nullptr;
  return nullptr;
}

// --- CVRTexture -------------------------------------------------------------

CVRTexture::CVRTexture(CRender* render, vesk::IVRPresenter* presenter)
    : CStereoRenderTexture(render, 0), m_pPresenter(presenter) {
  // Stays in force when there is no presenter, or when a matrix device fails to deliver its eye
  // matrices.
  m_fInterpupillaryDistance = 6.2f;
  if (m_pPresenter) m_pPresenter->AddRef();
  reset();
  // Not in the live lists, but an orphan like any texture once its
  // renderer is deleted.
  IHWResource::AddUnlisted(this);
}

CVRTexture::~CVRTexture() {
  // Unregistered first, before the members are torn down.
  IHWResource::RemoveUnlisted(this);
  if (m_pPresenter) {
    if (m_nCapabilities & vesk::IVRPresenter::kTextureSets) {
      // The sets are destroyed through the presenter, so this has to precede the Release() below.
      m_pPresenter->DestroyTextureSet(&m_leftSet);
      m_pPresenter->DestroyTextureSet(&m_rightSet);
    }
    m_pPresenter->Release();
  }
}

void CVRTexture::reset() {
  KAutoLock lock(m_lock);
  if (!m_pPresenter) return;
  m_nCapabilities = m_pPresenter->GetCapabilities();
  float scale = 1.0f;
  m_pPresenter->GetWorldScale(&scale);
  if (m_nCapabilities & vesk::IVRPresenter::kMatrixDevice) {
    float l[16] = {}, r[16] = {};
    // A negative result means failure and keeps the previous tangents and field of view.
    if (m_pPresenter->GetProjectionMatrices(l, r) >= 0) {
      auto tangents = [](const float* m, float* t) {
        // Recovers the edge tangents from an off-centre projection: two vertical ones, then two
        // horizontal. With m[5] = 1 and m[9] = 0.2 the vertical pair is 1.2 and 0.8.
        t[0] = std::fabs((1 + m[9]) / m[5]);
        t[1] = std::fabs((m[9] - 1) / m[5]);
        t[2] = std::fabs((m[8] - 1) / m[0]);
        t[3] = std::fabs((1 + m[8]) / m[0]);
      };
      tangents(l, m_leftTangents);
      tangents(r, m_rightTangents);
      // Takes the wider eye on each side, so one angle covers both eyes.
      m_fFov = std::atan(std::max(m_leftTangents[0], m_rightTangents[0])) +
               std::atan(std::max(m_leftTangents[1], m_rightTangents[1]));
    }
    float lv[16] = {}, rv[16] = {};
    if (m_pPresenter->GetEyeViewMatrices(lv, rv) >= 0) {
      // Distance between the translation rows of the two eye matrices, converted to world units by
      // scale.
      const float dx = lv[12] - rv[12], dy = lv[13] - rv[13], dz = lv[14] - rv[14];
      m_fInterpupillaryDistance = std::sqrt(dx * dx + dy * dy + dz * dz) * scale;
    }
  } else {
    float* l = m_leftTangents;
    float* r = m_rightTangents;
    m_pPresenter->GetFovTangents(&l[0], &l[1], &l[2], &l[3], &r[0], &r[1], &r[2], &r[3]);
    m_pPresenter->GetFov(&m_fFov);
    m_pPresenter->GetInterpupillaryDistance(&m_fInterpupillaryDistance);
    m_fInterpupillaryDistance *= scale;
  }
  m_pPresenter->GetViewSize(&m_nViewWidth, &m_nViewHeight);
  // Focal length in pixels: a view 1000 high with a fov of pi/2 gives 500. The view size and fov
  // must already be current.
  m_fFocalLength = (static_cast<float>(m_nViewHeight) * 0.5f) / std::tan(m_fFov * 0.5f);
  m_pPresenter->GetFrameRate(&m_nFrameRate);
  // Places the near plane where it is as wide as the eye separation. For a separation of 6, a 1200
  // by 1000 view and a fov of pi/2, its half height is 2.5 and so is m_fNear.
  m_fNear = (m_fInterpupillaryDistance * (static_cast<float>(m_nViewHeight) / static_cast<float>(m_nViewWidth)) / 2) /
            std::tan(m_fFov / 2);
  m_fFar = 32 * m_fFocalLength;
}

void CVRTexture::present() {
  if (!m_pPresenter || !(m_nCapabilities & vesk::IVRPresenter::kPresentFrames)) return;
  if (m_nCapabilities & vesk::IVRPresenter::kTextureSets) {
    m_pPresenter->PresentFrames(&m_leftSet, &m_rightSet);
    return;
  }
  CRenderTexture* left = getLeftEyeTexture();
  CRenderTexture* right = getRightEyeTexture();
  m_pPresenter->PresentFrames(left ? left->GetTexture() : nullptr, right ? right->GetTexture() : nullptr);
}

void** CVRTexture::getStereoTexture(int view) {
  // Without texture sets the images live in the eye textures, so the base class answers.
  if (!(m_nCapabilities & vesk::IVRPresenter::kTextureSets)) return CStereoRenderTexture::getStereoTexture(view);
  const vesk::VRTextureSet* set = nullptr;
  if (view == 1 || view == 4) set = &m_leftSet;
  if (view == 2 || view == 5) set = &m_rightSet;
  // The index is the presenter's: one outside the set names nothing.
  if (!set || set->index < 0 || set->index >= 16 || !GetRender()) return nullptr;
  return GetRender()->texture_static_cast(static_cast<IUnknown*>(set->textures[set->index]));
}

void CVRTexture::FreeResource() {
  // Frees the eye textures first; the sets are the presenter's and are handed back to it
  // separately.
  CStereoRenderTexture::FreeResource();
  if (m_pPresenter && (m_nCapabilities & vesk::IVRPresenter::kTextureSets)) {
    m_pPresenter->DestroyTextureSet(&m_leftSet);
    m_pPresenter->DestroyTextureSet(&m_rightSet);
  }
}

_object* CVRTexture::getId() {
  char id[40] = {};
  if (!m_pPresenter || m_pPresenter->GetPresenterId(id) < 0) return Py_BuildValue("s", "");
  // Ensures termination even if the presenter fills all 40 bytes.
  id[sizeof(id) - 1] = 0;
  return Py_BuildValue("s", id);
}

_object* CVRTexture::getViewSize() { return Py_BuildValue("(ll)", m_nViewWidth, m_nViewHeight); }
_object* CVRTexture::getViewDepth() {
  return Py_BuildValue("(ff)", static_cast<double>(m_fNear), static_cast<double>(m_fFar));
}

void CVRTexture::getViewSize(long& width, long& height) {
  // Held across both reads, so width and height come from the same reset().
  KAutoLock lock(m_lock);
  width = m_nViewWidth;
  height = m_nViewHeight;
}

void CVRTexture::getViewDepth(float& zNear, float& zFar) {
  KAutoLock lock(m_lock);
  zNear = m_fNear;
  zFar = m_fFar;
}

void CVRTexture::getLeftFovTangentValues(float (&out)[4]) {
  KAutoLock lock(m_lock);
  // out is a reference to an array, so sizeof covers all four floats and not a pointer. The order
  // is the one reset() stores.
  std::memcpy(out, m_leftTangents, sizeof(out));
}

void CVRTexture::getRightFovTangentValues(float (&out)[4]) {
  KAutoLock lock(m_lock);
  std::memcpy(out, m_rightTangents, sizeof(out));
}

float CVRTexture::getInterpupillaryDistance() {
  KAutoLock lock(m_lock);
  return m_fInterpupillaryDistance;
}

long CVRTexture::getFramerate() {
  KAutoLock lock(m_lock);
  return m_nFrameRate;
}

float CVRTexture::getFocalLength() {
  KAutoLock lock(m_lock);
  return m_fFocalLength;
}

float CVRTexture::getFov() {
  KAutoLock lock(m_lock);
  return m_fFov;
}

uint64_t CVRTexture::getCapabilities() {
  KAutoLock lock(m_lock);
  return m_nCapabilities;
}

long CVRTexture::NotifyEvent(const char* name, long a, long b) {
  // -1 tells the caller there was no presenter to take the event; otherwise the presenter's own
  // result is passed on.
  return m_pPresenter ? m_pPresenter->PostEvent(name, a, b) : -1;
}
