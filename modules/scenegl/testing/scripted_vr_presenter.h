// A head-mounted display presenter that answers from fields a test sets and
// counts the calls it gets: the stand-in for the outside presenter.
#ifndef MODULES_SCENEGL_TESTING_SCRIPTED_VR_PRESENTER_H_
#define MODULES_SCENEGL_TESTING_SCRIPTED_VR_PRESENTER_H_

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "modules/scenegl/api/vr_presenter.h"

namespace scenegl_testing {

// The getters count themselves by name and then copy public fields out, so a test sets the fields,
// runs the code that uses the presenter and checks Calls. Outputs are written even when the
// matching status field holds a failure, and output pointers must not be null.
class ScriptedVRPresenter : public vesk::IVRPresenter {
 public:
  unsigned long AddRef() override { return static_cast<unsigned long>(++refs); }
  // Does not delete the object at 0, so the test keeps ownership and can still read refs after the
  // last release.
  unsigned long Release() override { return static_cast<unsigned long>(--refs); }
  uint64_t GetCapabilities() override { return Count("GetCapabilities"), capabilities; }
  long GetPresenterId(char* buffer) override {
    Count("GetPresenterId");
    // The buffer must hold 40 bytes. strncpy adds no terminator when the identifier has 39
    // characters or more, so the last byte is set by hand.
    std::strncpy(buffer, id.c_str(), 39);
    buffer[39] = 0;
    return idStatus;
  }
  void GetViewSize(long* width, long* height) override {
    Count("GetViewSize");
    *width = viewWidth;
    *height = viewHeight;
  }
  long GetProjectionMatrices(float* left, float* right) override {
    Count("GetProjectionMatrices");
    std::memcpy(left, projLeft, sizeof(projLeft));
    std::memcpy(right, projRight, sizeof(projRight));
    return projStatus;
  }
  long GetEyeViewMatrices(float* left, float* right) override {
    Count("GetEyeViewMatrices");
    std::memcpy(left, eyeLeft, sizeof(eyeLeft));
    std::memcpy(right, eyeRight, sizeof(eyeRight));
    return eyeStatus;
  }
  void GetWorldScale(float* scale) override {
    Count("GetWorldScale");
    *scale = worldScale;
  }
  void GetFov(float* value) override {
    Count("GetFov");
    *value = fov;
  }
  void GetFovTangents(float* lu, float* ld, float* ll, float* lr, float* ru, float* rd, float* rl,
                      float* rr) override {
    Count("GetFovTangents");
    // tangents[0] to tangents[3] serve the left eye's four arguments and tangents[4] to
    // tangents[7] the right eye's, in the order of the parameters.
    float* out[8] = {lu, ld, ll, lr, ru, rd, rl, rr};
    for (int i = 0; i < 8; ++i) *out[i] = tangents[i];
  }
  void GetInterpupillaryDistance(float* distance) override {
    Count("GetInterpupillaryDistance");
    *distance = ipd;
  }
  long GetPose(float* orientation, float* position) override {
    Count("GetPose");
    std::memcpy(orientation, pose, sizeof(pose));
    std::memcpy(position, posePosition, sizeof(posePosition));
    return poseStatus;
  }
  void Recenter() override { Count("Recenter"); }
  void GetFrameRate(long* rate) override {
    Count("GetFrameRate");
    *rate = frameRate;
  }
  long GetAngularVelocity(float* x, float* y, float* z) override {
    Count("GetAngularVelocity");
    *x = omega[0];
    *y = omega[1];
    *z = omega[2];
    return 0;
  }
  long GetAcceleration(float* x, float* y, float* z) override {
    Count("GetAcceleration");
    *x = accel[0];
    *y = accel[1];
    *z = accel[2];
    return accelStatus;
  }
  // The reserved slots answer -1 and are not counted.
  long Reserved16() override { return -1; }
  long GetTimestamp(uint64_t* ms) override {
    Count("GetTimestamp");
    *ms = timestamp;
    return timestampStatus;
  }
  long Reserved18() override { return -1; }
  void PresentFrames(void* left, void* right) override {
    Count("PresentFrames");
    // Only the pointers are kept, for comparison; nothing is read through them and no reference is
    // taken.
    presentedLeft = left;
    presentedRight = right;
  }
  long PostEvent(const char* name, long a, long b) override {
    Count("PostEvent");
    // A null name is stored as an empty string, because a std::string must not be assigned from
    // null.
    lastEvent = name ? name : "";
    // The sum shows a test that both numbers arrived and that the result came back: 3 and 4 give
    // 7.
    return a + b;
  }
  long Reserved21() override { return -1; }
  void DestroyTextureSet(void*) override { Count("DestroyTextureSet"); }

  // Looks the name up with find, so asking about a method that was not called gives 0 without
  // adding an entry.
  int Calls(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = calls.find(name);
    return it == calls.end() ? 0 : it->second;
  }

  // Starts at 1 for the reference of whoever created the object, so a balanced user brings it back
  // to 1.
  std::atomic<long> refs{1};
  uint64_t capabilities = 0;
  std::string id = "scripted";
  long idStatus = 0;
  long viewWidth = 0, viewHeight = 0;
  float projLeft[16] = {}, projRight[16] = {};
  long projStatus = 0;
  float eyeLeft[16] = {}, eyeRight[16] = {};
  long eyeStatus = 0;
  float worldScale = 1;
  float fov = 0;
  float tangents[8] = {};
  float ipd = 0;
  float pose[4] = {0, 0, 0, 1};
  float posePosition[3] = {};
  long poseStatus = 0;
  long frameRate = 0;
  float omega[3] = {};
  float accel[3] = {0, 9.8f, 0};
  long accelStatus = 0;
  uint64_t timestamp = 1;
  long timestampStatus = 0;
  void* presentedLeft = nullptr;
  void* presentedRight = nullptr;
  std::string lastEvent;

 private:
  void Count(const char* name) {
    std::lock_guard<std::mutex> lock(mutex);
    ++calls[name];
  }
  // Guards calls only. The answer fields and the recorded arguments have no lock, so set and read
  // them while no other thread is inside the presenter.
  std::mutex mutex;
  std::map<std::string, int> calls;
};

}  // namespace scenegl_testing

#endif  // MODULES_SCENEGL_TESTING_SCRIPTED_VR_PRESENTER_H_
