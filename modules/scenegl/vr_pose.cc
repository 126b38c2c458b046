// The VR head pose: reading the presenter once per composed frame, the
// recentring, the yaw and roll reductions and the per-eye view shift.
#include <cmath>

#include "modules/common/py_compat.h"
#include "modules/scenegl/api/vr_presenter.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/head_motion_fusion.h"
#include "modules/scenegl/transforms.h"
#include "vesk/interpolator/entry_points.h"
#include "vesk/interpolator/interpolator.h"

namespace {

Matrix44f Translation(float x, float y, float z) {
  Matrix44f t;
  t.translate(x, y, z);
  return t;
}

Matrix44f Rotation(const quat& q) {
  Matrix44f r;
  r.define_Rotate(Vector4f(q.x, q.y, q.z, q.w));
  return r;
}

PyObject* Mirrored(const quat& q) {
  return Py_BuildValue("(ffff)", static_cast<double>(q.x), static_cast<double>(-q.y), static_cast<double>(-q.z),
                       static_cast<double>(q.w));
}

// Turns +z by the inverse rotation, drops its y part and normalises the rest as the heading, so
// pitch and roll fall away. The view direction therefore needs some horizontal part.
quat YawOf(const quat& current) {
  const vec3 f = vec3(0, 0, 1) * current.inverse();
  const vec3 h = normalize(vec3(f.x, 0, f.z));
  return quat(h, vec3(0, 0, 1));
}

quat RollOf(const quat& current) {
  const vec3 f = vec3(0, 0, 1) * current.inverse();
  const vec3 up = vec3(0, 1, 0) * current.inverse();
  // World up without its part along f is the up direction of a head with no roll. For f = (0, 0,
  // 1) that is (0, 1, 0) itself, and the roll is the rotation between it and the real up.
  const vec3 level = normalize(vec3(0, 1, 0) - f * f.y);
  return quat(up, level);
}

}  // namespace

CVRTransform::CVRTransform(IRender* render, int n) : IHWResource(render, n) {}

CVRTransform::CVRTransform(CRender* render, vesk::IVRPresenter* presenter)
    : IHWResource(render ? render->GetRenderer() : nullptr, 0), m_pPresenter(presenter) {
  m_hWnd = render ? render->GetWnd() : nullptr;
  if (m_pPresenter) {
    m_pPresenter->AddRef();
    m_nCapabilities = m_pPresenter->GetCapabilities();
    m_pInterpolator = CreateEndlessInterpolator();
  }
}

CVRTransform::~CVRTransform() {
  delete m_pGravity;
  delete m_pPrediction;
  if (m_pPresenter) m_pPresenter->Release();
}

// Takes ownership of both stores. A pointer that is already held is not deleted, so one store can
// be replaced while the other is passed in again.
void CVRTransform::SetStores(GravityData* gravity, PredictionData* prediction) {
  KAutoLock lock(m_lock);
  if (gravity != m_pGravity) delete m_pGravity;
  if (prediction != m_pPrediction) delete m_pPrediction;
  m_pGravity = gravity;
  m_pPrediction = prediction;
}

quat CVRTransform::GetSensorOrientation() {
  KAutoLock lock(m_lock);
  return m_sensorOrientation;
}
quat CVRTransform::GetOrientation() {
  KAutoLock lock(m_lock);
  return m_orientation;
}
vec3 CVRTransform::GetPosition() {
  KAutoLock lock(m_lock);
  return m_position;
}
vec3 CVRTransform::GetGravity() {
  KAutoLock lock(m_lock);
  return m_gravity;
}
float CVRTransform::GetEyeSeparation() {
  KAutoLock lock(m_lock);
  return m_fEyeSeparation;
}
uint64_t CVRTransform::GetLastTimestamp() {
  KAutoLock lock(m_lock);
  return m_nLastTimestamp;
}

void CVRTransform::update() {
  // checkUpdate() already holds m_lock when it calls this, as updateSensorData() does when it
  // calls updateGravity(), so the lock must be re-entrant.
  KAutoLock lock(m_lock);
  if (!m_pPresenter) return;
  // The first matching kind wins, and a pose device ends here even if its pose could not be read.
  // A matrix device whose matrices cannot be read goes on to the sensor case.
  if (m_nCapabilities & vesk::IVRPresenter::kPoseDevice) {
    uint64_t ts = 0;
    if (m_pPresenter->GetTimestamp(&ts) < 0) return;
    float scale = 1.0f;
    m_pPresenter->GetWorldScale(&scale);
    m_pPresenter->GetInterpupillaryDistance(&m_fEyeSeparation);
    m_fEyeSeparation *= scale;
    float q[4] = {}, p[3] = {};
    if (m_pPresenter->GetPose(q, p) >= 0) {
      // Both lines mirror z and belong together: (x, y, -z, w) is the inverse of the rotation
      // mirrored in z, which is (-x, -y, z, w).
      m_orientation = quat(q[0], q[1], -q[2], q[3]);
      m_position = vec3(p[0], p[1], -p[2]) * scale;
    }
    m_nLastTimestamp = ts;
    return;
  }
  if (m_nCapabilities & vesk::IVRPresenter::kMatrixDevice) {
    uint64_t ts = 0;
    if (m_pPresenter->GetTimestamp(&ts) < 0) return;
    float l[16] = {}, r[16] = {};
    if (m_pPresenter->GetEyeViewMatrices(l, r) >= 0) {
      float m[16];
      for (int i = 0; i < 16; ++i) m[i] = (l[i] + r[i]) / 2;
      const vec3 tl(l[12], l[13], l[14]), tr(r[12], r[13], r[14]);
      float scale = 1.0f;
      m_pPresenter->GetWorldScale(&scale);
      m_fEyeSeparation = length(tl - tr) * scale;
      const vec3 centre = (tl + tr) / 2 * scale;
      m_position = vec3(centre.x, centre.y, -centre.z);
      // For a rotation matrix the diagonal sum plus 1 equals 4 * w * w: the identity gives sqrt(4)
      // / 2 = 1. At a half turn w is 0 and cannot be a divisor, so the identity is used instead.
      const float w = std::sqrt(m[0] + m[5] + m[10] + 1) / 2;
      if (w != 0) {
        m_orientation = quat((m[6] - m[9]) / (4 * w), (m[8] - m[2]) / (4 * w), -(m[1] - m[4]) / (4 * w), w);
      } else {
        m_orientation.identity();
      }
      m_nLastTimestamp = ts;
      return;
    }
  }
  if (m_nCapabilities & vesk::IVRPresenter::kSensorDevice) {
    m_orientation = m_pPrediction ? m_pPrediction->predictQuaternion(m_sensorOrientation) : m_sensorOrientation;
  }
}

void CVRTransform::checkUpdate(CRender* render, IRender*) {
  bool changed = true;
  if (render && m_hWnd == render->GetWnd()) {
    PERFORMANCE_INDICATOR perf;
    render->GetPerformanceIndicator(&perf);
    // An unchanged composeStart means the pose was already read for this frame, so its view and
    // world transforms share one pose. A null render, or one for another window, causes a new read
    // on each call.
    changed = perf.composeStart != m_fLastFrameTime;
    m_fLastFrameTime = perf.composeStart;
    // The wait comes before the lock, so other threads can still deliver sensor data meanwhile,
    // and before update(), so the pose is read late in the frame.
    if (IsSensorMode()) render->WaitUntil(perf.expectedNextPresent - 0.005);
  }
  KAutoLock lock(m_lock);
  if (changed) update();
}

quat CVRTransform::getCurrentOrientation() {
  KAutoLock lock(m_lock);
  // Without prediction the raw sensor orientation is used, which may be newer than what update()
  // last stored.
  const quat& base = IsSensorMode() && !m_bPrediction ? m_sensorOrientation : m_orientation;
  return base * m_center;
}

vec3 CVRTransform::getCurrentPosition() {
  KAutoLock lock(m_lock);
  return m_position + m_translationOffset;
}

quat CVRTransform::getCurrentYawOrientation() { return YawOf(getCurrentOrientation()); }
quat CVRTransform::getCurrentRollOrientation() { return RollOf(getCurrentOrientation()); }

quat CVRTransform::getModeOrientation() {
  const quat current = getCurrentOrientation();
  switch (m_nOrientationMode.load()) {
    case 1:
      return YawOf(current);
    case 2:
      return current * RollOf(current).inverse();
    default:
      return current;
  }
}

bool CVRTransform::transformView(CRender* render, IRender* backend, int view, bool noTranslation,
                                 bool noRotation) {
  if (!render || !backend) return false;
  checkUpdate(render, backend);
  const quat q = getModeOrientation();
  Matrix44f& top = render->TopViewMatrix();
  if (!noTranslation) {
    const vec3 p = getCurrentPosition();
    top = top * Translation(-p.x, -p.y, -p.z);
  }
  if (!noRotation) {
    const bool sensor = IsSensorMode();
    // The opposite translations on either side of the rotation make a sensor-only head turn about
    // a point off the origin, so turning also moves the eye.
    const Matrix44f pivot = Translation(0, 7.5f, 8.05f);
    if (sensor) top = top * pivot;
    top = top * Rotation(q);
    if (sensor) top = top * Translation(0, -7.5f, -8.05f);
    float shift = 0;
    const float separation = GetEyeSeparation();
    // Views 1 and 4 shift by plus half the separation, 2 and 5 by minus half: 0.06 gives 0.03 and
    // -0.03. Other views stay centred, and noRotation leaves the shift out too.
    if (view == 1 || view == 4) shift = separation / 2;
    if (view == 2 || view == 5) shift = -separation / 2;
    top = top * Translation(shift, 0, 0);
  }
  backend->SetViewTransform(&top);
  return true;
}

bool CVRTransform::transformWorld(CRender* render, IRender* backend, bool noTranslation, bool noRotation) {
  if (!render || !backend) return false;
  checkUpdate(render, backend);
  const quat q = getModeOrientation();
  Matrix44f& top = render->TopWorldMatrix();
  if (!noTranslation) {
    const vec3 p = getCurrentPosition();
    top = top * Translation(-p.x, -p.y, -p.z);
  }
  // Negating x alone gives the inverse of the rotation Mirrored() hands to Python, since (-x, y,
  // z, w) is the conjugate of (x, -y, -z, w).
  if (!noRotation) top = top * Rotation(quat(-q.x, q.y, q.z, q.w));
  backend->SetWorldTransform(&top);
  return true;
}

PyObject* CVRTransform::getOrientation() { return Mirrored(getCurrentOrientation()); }
PyObject* CVRTransform::getYawOrientation() { return Mirrored(getCurrentYawOrientation()); }
PyObject* CVRTransform::getYawPitchOrientation() {
  const quat current = getCurrentOrientation();
  return Mirrored(current * RollOf(current).inverse());
}

void CVRTransform::resetCamera() {
  KAutoLock lock(m_lock);
  if (IsSensorMode()) m_bTiltReset = true;
  // An orientation times its own inverse is the identity, so the present view becomes straight
  // ahead in getCurrentOrientation().
  m_center = m_orientation.inverse();
}

void CVRTransform::resetYaw() {
  KAutoLock lock(m_lock);
  if (IsSensorMode()) {
    m_bTiltReset = true;
    m_center = m_center * YawOf(m_orientation).inverse();
    return;
  }
  m_center.identity();
  if (m_pPresenter) m_pPresenter->Recenter();
}

void CVRTransform::resetYawPitch() {
  KAutoLock lock(m_lock);
  if (IsSensorMode()) m_bTiltReset = true;
  const quat q = m_orientation;
  // With r as the roll, q * m_center becomes q * r * q.inverse(), which still turns by the roll's
  // angle while yaw and pitch cancel.
  m_center = (q * RollOf(q).inverse()).inverse();
}

void CVRTransform::resetTranslation() {
  KAutoLock lock(m_lock);
  // Added in getCurrentPosition(), this gives zero at the present spot: position (1, 2, 3) stores
  // (-1, -2, -3).
  m_translationOffset = vec3(0, 0, 0) - m_position;
}

// --- sensor fusion -------------------------------------------------------------

void CVRTransform::updateSensorData() {
  if (!m_pPresenter || !IsSensorMode()) return;
  uint64_t ts = 0;
  if (m_pPresenter->GetTimestamp(&ts) < 0) return;
  float scale = 1.0f;
  m_pPresenter->GetWorldScale(&scale);
  float separation = 0;
  m_pPresenter->GetInterpupillaryDistance(&separation);
  vec3 omega;
  if (m_pPresenter->GetAngularVelocity(&omega.x, &omega.y, &omega.z) < 0) return;
  KAutoLock lock(m_lock);
  m_fEyeSeparation = separation * scale;
  // Zero stands for no sample yet: the first one only starts the clock, as there is no interval to
  // integrate over.
  if (m_nLastTimestamp == 0) {
    m_nLastTimestamp = ts;
    return;
  }
  float dt = (static_cast<float>(ts) - static_cast<float>(m_nLastTimestamp)) / 1000;
  if (dt < 0) {
    // A step from 0xFFFF to 0 is taken as a counter wrap and counts as 1 ms. Any other backward
    // step restarts the clock and drops the sample.
    if (ts == 0 && m_nLastTimestamp == 0xFFFF) {
      m_nLastTimestamp = ts;
      dt = 0.001f;
    } else {
      m_nLastTimestamp = ts;
      return;
    }
  }
  quat delta;
  const float s = length(omega);
  if (s > 1e-6f) {
    const float half = s * dt * 0.5f;
    // Dividing by s makes omega a unit axis and sin(half) scales it, all in one factor. With s = 2
    // and dt = 0.01, half is 0.01 and k about 0.005. The threshold on s keeps the divisor from
    // being zero.
    const float k = std::sin(half) / s;
    delta = quat(omega.x * k, omega.y * k, -omega.z * k, std::cos(half));
    m_sensorOrientation = delta * m_sensorOrientation;
    m_nLastTimestamp = ts;
  }
  const bool good = updateGravity(s, delta);
  const vec3 d = vec3(0, -1, 0) * m_sensorOrientation;
  const float angle = std::acos(std::fabs(clamp(dot(d, m_gravity), -1.0f, 1.0f)));
  if (angle > 1e-4f) {
    const quat target = quat(d, m_gravity) * m_sensorOrientation;
    // A requested tilt reset waits for a full gravity average, then jumps to the target in one
    // step instead of blending.
    if (m_bTiltReset && good) {
      m_bTiltReset = false;
      m_sensorOrientation = target;
    } else {
      // The correction grows with the square of the turning speed: 8 gives about 0.25 and 0.015 or
      // less gives 0, so a still head sees no creeping horizon.
      float f = clamp((s - 0.015f) / (16 - 0.015f), 0.0f, 1.0f);
      f *= f;
      m_sensorOrientation = slerp(m_sensorOrientation, target, f);
    }
  }
  if (m_pPrediction) m_pPrediction->update(m_sensorOrientation, s);
}

bool CVRTransform::updateGravity(float speed, const quat& delta) {
  KAutoLock lock(m_lock);
  // Without a store no average can form: the estimate only turns with the head.
  if (speed >= 0.5f || !m_pGravity || !m_pPresenter) {
    if (m_pGravity && speed >= 0.5f) m_pGravity->clear();
    m_gravity = m_gravity * delta;
    return false;
  }
  vec3 a;
  if (m_pPresenter->GetAcceleration(&a.x, &a.y, &a.z) < 0) return false;
  // At rest an accelerometer reads the upward reaction, so all axes are negated to point down.
  // Mirroring z then turns its sign back.
  vec3 g(-a.x, -a.y, a.z);
  // Only lengths from 9.3 to 10.3 pass as gravity alone. A reading of 11 includes head movement,
  // so it empties the average and the estimate just turns with the head.
  if (std::fabs(length(g) - 9.8f) > 0.5f) {
    m_pGravity->clear();
    m_gravity = m_gravity * delta;
    return false;
  }
  g = m_pGravity->update(normalize(g));
  // The average replaces the estimate only once the store is full. Until then the result is false,
  // which keeps a tilt reset pending.
  if (m_pGravity->full()) {
    m_gravity = g;
    return true;
  }
  m_gravity = m_gravity * delta;
  return false;
}
