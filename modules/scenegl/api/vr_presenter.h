// A head-mounted display presenter, implemented outside the renderer and
// handed in from Python as a pointer. Slots are called by position; the
// reserved ones belong to the presenter. Status results are negative on
// failure.
#ifndef MODULES_SCENEGL_API_VR_PRESENTER_H_
#define MODULES_SCENEGL_API_VR_PRESENTER_H_

#include <cstdint>

namespace vesk {

class IVRPresenter {
 public:
  // Capability flags.
  static constexpr uint64_t kSensorDevice = 1;     // raw gyroscope and accelerometer
  static constexpr uint64_t kPoseDevice = 2;       // orientation and position
  static constexpr uint64_t kMatrixDevice = 4;     // eye geometry as matrices
  static constexpr uint64_t kTextureSets = 8;      // the presenter supplies eye textures
  static constexpr uint64_t kPresentFrames = 16;   // frames may be presented

  virtual unsigned long AddRef() = 0;                                            // 0
  virtual unsigned long Release() = 0;                                           // 1
  virtual uint64_t GetCapabilities() = 0;                                        // 2
  virtual long GetPresenterId(char* buffer) = 0;                                 // 3: 40 bytes
  virtual void GetViewSize(long* width, long* height) = 0;                       // 4
  virtual long GetProjectionMatrices(float* left, float* right) = 0;             // 5: 16 floats each
  virtual long GetEyeViewMatrices(float* left, float* right) = 0;                // 6: 16 floats each
  virtual void GetWorldScale(float* scale) = 0;                                  // 7
  virtual void GetFov(float* fov) = 0;                                           // 8
  virtual void GetFovTangents(float* leftUp, float* leftDown, float* leftLeft, float* leftRight, float* rightUp,
                              float* rightDown, float* rightLeft, float* rightRight) = 0;  // 9
  virtual void GetInterpupillaryDistance(float* distance) = 0;                   // 10
  virtual long GetPose(float* orientation, float* position) = 0;                 // 11: 4 and 3 floats
  virtual void Recenter() = 0;                                                   // 12
  virtual void GetFrameRate(long* rate) = 0;                                     // 13
  virtual long GetAngularVelocity(float* x, float* y, float* z) = 0;             // 14
  virtual long GetAcceleration(float* x, float* y, float* z) = 0;                // 15
  virtual long Reserved16() = 0;                                                 // 16
  virtual long GetTimestamp(uint64_t* milliseconds) = 0;                         // 17
  virtual long Reserved18() = 0;                                                 // 18
  virtual void PresentFrames(void* left, void* right) = 0;                       // 19
  virtual long PostEvent(const char* name, long a, long b) = 0;                  // 20
  virtual long Reserved21() = 0;                                                 // 21
  virtual void DestroyTextureSet(void* set) = 0;                                 // 22

 protected:
  ~IVRPresenter() = default;
};

// A presenter's eye texture set: an 8-byte header, up to 16 texture objects
// and the index of the current one.
struct VRTextureSet {
  uint8_t header[8];
  void* textures[16];
  int32_t index;
};

}  // namespace vesk

#endif  // MODULES_SCENEGL_API_VR_PRESENTER_H_
