// Orientation transforms as the recorders see them: resources that are never
// registered, each exposing the interpolator that drives it.
#ifndef MODULES_SCENEGL_TRANSFORMS_H_
#define MODULES_SCENEGL_TRANSFORMS_H_

#include <atomic>
#include <cstdint>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/gfxsupport/vecmath.h"
#include "modules/scenegl/hwresource.h"

class IInterpolator;
class CRender;
class GravityData;
class PredictionData;
namespace vesk {
class IVRPresenter;
}

// Second base of the transforms; holds one reference on its interpolator.
class IInterpolatorTransform {
 public:
  IInterpolator* GetInterpolator() const { return m_pInterpolator; }

 protected:
  IInterpolatorTransform() = default;
  ~IInterpolatorTransform();

  IInterpolator* m_pInterpolator = nullptr;
};

class CQuaternionTargetTransform : public IHWResource, public IInterpolatorTransform {
 public:
  CQuaternionTargetTransform(IRender* render, int n) : IHWResource(render, n) {}
  // Turns from |from| to |to| (x, y, z, w each) over |seconds|.
  CQuaternionTargetTransform(IRender* render, float seconds, const float (&from)[4], const float (&to)[4]);
  bool HasResource() override { return false; }
  // The current orientation (x, y, z, w); untouched without an interpolator.
  void GetValue(float (&out)[4]);
  // A new animation from the current orientation, from now on.
  void ResetTarget(float seconds, float x, float y, float z, float w);
  // A running animation turns towards the new target without restarting.
  void AssignTarget(float seconds, float x, float y, float z, float w);
  // Python forms: (x, y, z, w) of the current and the target orientation.
  _object* QueryValue();
  _object* FinalValue();
};

class CQuaternionVelocityTransform : public IHWResource, public IInterpolatorTransform {
 public:
  CQuaternionVelocityTransform(IRender* render, int n) : IHWResource(render, n) {}
  // Turns at (x, y, z) radians per second.
  CQuaternionVelocityTransform(IRender* render, float x, float y, float z);
  bool HasResource() override { return false; }
  void GetValue(float (&out)[4]);
  void Reset(float x, float y, float z);
  void Identity();
  _object* QueryValue();
};

// The head pose of a VR presenter, recentred, reduced to yaw (or yaw and
// pitch) on request and applied per eye to the view or the world matrix. A
// sensor presenter's raw readings are fused into a sensor orientation by
// updateSensorData, driven by whoever receives the samples.
class CVRTransform : public IHWResource, public IInterpolatorTransform {
 public:
  CVRTransform(IRender* render, int n);
  CVRTransform(CRender* render, vesk::IVRPresenter* presenter);
  ~CVRTransform() override;
  bool HasResource() override { return false; }

  // Render thread: the pose applied to the top view or world matrix, which
  // is then handed to the backend.
  bool transformView(CRender* render, IRender* backend, int view, bool noTranslation, bool noRotation);
  bool transformWorld(CRender* render, IRender* backend, bool noTranslation, bool noRotation);

  // Python forms: (x, -y, -z, w) of the current, yaw-only and yaw-and-pitch
  // orientations.
  _object* getOrientation();
  _object* getYawOrientation();
  _object* getYawPitchOrientation();

  void resetCamera();
  void resetCenter() { resetYaw(); }
  void resetYaw();
  void resetYawPitch();
  void resetTranslation();
  void resetTilt() { m_bTiltReset = true; }
  void enableDefaultOrientation() { m_nOrientationMode = 0; }
  void enableYawOnlyOrientation() { m_nOrientationMode = 1; }
  void enableYawPitchOnlyOrientation() { m_nOrientationMode = 2; }
  void enableVRTransformPrediction(int enable) { m_bPrediction = (enable & 0xFF) != 0; }

  // One fusion step of a sensor presenter (any thread that receives samples).
  void updateSensorData();
  bool updateGravity(float speed, const quat& delta);

  quat getCurrentOrientation();
  quat getCurrentYawOrientation();
  quat getCurrentRollOrientation();
  vec3 getCurrentPosition();
  // The orientation the mode selects (0 full, 1 yaw, 2 yaw and pitch).
  quat getModeOrientation();
  void checkUpdate(CRender* render, IRender* backend);
  void update();

  // The fusion stores: the system never makes them; a driver of sensor mode
  // hands them over (the transform deletes them).
  void SetStores(GravityData* gravity, PredictionData* prediction);
  bool IsSensorMode() const { return (m_nCapabilities & 1) != 0; }
  quat GetSensorOrientation();
  quat GetOrientation();
  vec3 GetPosition();
  vec3 GetGravity();
  float GetEyeSeparation();
  uint64_t GetLastTimestamp();

 private:
  vesk::IVRPresenter* m_pPresenter = nullptr;
  uint64_t m_nCapabilities = 0;
  KCritSec m_lock;
  quat m_orientation;
  vec3 m_position;
  quat m_center;
  vec3 m_translationOffset;
  uint64_t m_nLastTimestamp = 0;
  vec3 m_gravity{0, -1, 0};
  std::atomic<int> m_nOrientationMode{0};
  std::atomic<bool> m_bTiltReset{false};
  float m_fEyeSeparation = 0;
  GravityData* m_pGravity = nullptr;
  PredictionData* m_pPrediction = nullptr;
  std::atomic<bool> m_bPrediction{true};
  double m_fLastFrameTime = 0;
  quat m_sensorOrientation;
  void* m_hWnd = nullptr;
};

#endif  // MODULES_SCENEGL_TRANSFORMS_H_
