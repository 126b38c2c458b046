// Head-motion fusion: the smoothing weights, the polynomial fit and the
// gyroscope steps against numpy and scipy (fusion_oracle.py); the gravity
// estimate, time steps, the mirrored window and the predictor's edges.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "modules/scenegl/crender.h"
#include "modules/scenegl/head_motion_fusion.h"
#include "modules/scenegl/testing/scripted_vr_presenter.h"
#include "modules/scenegl/tests/python_environment.h"
#include "modules/scenegl/transforms.h"
#include "testing/support/test_paths.h"

namespace {

const auto* const kPython = ::testing::AddGlobalTestEnvironment(new PythonEnvironment);

using scenegl_testing::ScriptedVRPresenter;

// A sensor-mode transform with its fusion stores, as a sensor driver makes it.
struct SensorRig {
  explicit SensorRig(bool gravityStore) {
    presenter.capabilities = vesk::IVRPresenter::kSensorDevice;
    transform = new CVRTransform(nullptr, &presenter);
    transform->SetStores(gravityStore ? new GravityData : nullptr, new PredictionData);
  }
  ~SensorRig() { transform->Release(); }
  ScriptedVRPresenter presenter;
  CVRTransform* transform;
};

TEST(HeadMotionFusionTest, WeightsFitAndStepsAgreeWithScipyAndNumpy) {
  char path[] = "/tmp/vx_fusion_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream out(path);
    out.precision(9);
    out << "weights";
    for (int k = 0; k < 177; ++k) out << ' ' << WEIGHTS_NOISE_REDUCTION[k];
    out << '\n';
    PredictionData prediction;
    const float* m = prediction.fitMatrix();
    // Degree-4 polynomials and one that is not (the fit then interpolates).
    const double polys[][5] = {{1, 0, 0, 0, 0}, {0.5, -0.02, 3e-4, -2e-6, 5e-9}, {-1, 0.01, 0, 1e-6, 0}};
    for (const auto& c : polys) {
      float y[5];
      for (int j = 0; j < 5; ++j) {
        const double t = TIME_OF_LOOKBACK_DATA[j];
        y[j] = static_cast<float>(c[0] + c[1] * t + c[2] * t * t + c[3] * t * t * t + c[4] * t * t * t * t);
      }
      out << "fit";
      for (float v : y) out << ' ' << v;
      for (int i = 0; i < 5; ++i) {
        float sum = 0;
        for (int k = 0; k < 5; ++k) sum += m[i * 5 + k] * y[k];
        out << ' ' << sum;
      }
      out << '\n';
    }
    out << "fit 0.3 -0.8 0.1 0.9 -0.2";
    {
      const float y[5] = {0.3f, -0.8f, 0.1f, 0.9f, -0.2f};
      for (int i = 0; i < 5; ++i) {
        float sum = 0;
        for (int k = 0; k < 5; ++k) sum += m[i * 5 + k] * y[k];
        out << ' ' << sum;
      }
    }
    out << '\n';
    // Gyroscope steps: without a gravity estimate to pull towards, the
    // sensor orientation is the integrated rotation.
    SensorRig rig(false);
    rig.presenter.timestamp = 1000;
    rig.transform->updateSensorData();  // takes the first timestamp
    const float omegas[][3] = {{0.3f, 0, 0}, {0, 1.2f, 0}, {0, 0, -0.7f}, {0.4f, -0.9f, 2.5f}, {-3, 0.2f, 0.5f}};
    for (int i = 0; i < 40; ++i) {
      const float* w = omegas[i % 5];
      std::copy(w, w + 3, rig.presenter.omega);
      rig.presenter.timestamp += 7 + i % 3;
      const float dt = static_cast<float>(7 + i % 3) / 1000;
      rig.transform->updateSensorData();
      const quat q = rig.transform->GetSensorOrientation();
      out << "step " << w[0] << ' ' << w[1] << ' ' << w[2] << ' ' << dt << ' ' << q.x << ' ' << q.y << ' ' << q.z
          << ' ' << q.w << '\n';
    }
  }
  const std::string command =
      "/usr/bin/python3 " + vx_testing::SourcePath(SCENEGL_TESTS_DIR) + "/fusion_oracle.py " + std::string(path);
  const int status = std::system(command.c_str());
  std::remove(path);
  EXPECT_EQ(0, status);
}

TEST(HeadMotionFusionTest, GravityIsReplacedOnlyAfter512SlowGravityLikeSamples) {
  SensorRig rig(true);
  const float tilt = 0.3f;
  rig.presenter.accel[0] = 0;
  rig.presenter.accel[1] = 9.8f * std::cos(tilt);
  rig.presenter.accel[2] = 9.8f * std::sin(tilt);
  const quat still;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 511; ++i) ASSERT_FALSE(rig.transform->updateGravity(0.4f, still)) << i;
    EXPECT_FLOAT_EQ(-1, rig.transform->GetGravity().y);
    EXPECT_TRUE(rig.transform->updateGravity(0.4f, still));
    const vec3 g = rig.transform->GetGravity();
    EXPECT_NEAR(-std::cos(tilt), g.y, 1e-5);
    EXPECT_NEAR(std::sin(tilt), g.z, 1e-5);
    // A fast turn, then a reading that is not gravity, each restart the count.
    rig.transform->updateGravity(0.5f, still);
    for (int i = 0; i < 300; ++i) rig.transform->updateGravity(0.4f, still);
    rig.presenter.accel[1] += 1.0f;
    EXPECT_FALSE(rig.transform->updateGravity(0.4f, still));
    rig.presenter.accel[1] -= 1.0f;
    // Back to the upright estimate for the second round's check.
    rig.presenter.accel[1] = 9.8f;
    rig.presenter.accel[2] = 0;
    for (int i = 0; i < 512; ++i) rig.transform->updateGravity(0.1f, still);
    EXPECT_NEAR(-1, rig.transform->GetGravity().y, 1e-6);
    rig.presenter.accel[1] = 9.8f * std::cos(tilt);
    rig.presenter.accel[2] = 9.8f * std::sin(tilt);
    // The store still holds upright samples: a full window of tilted ones
    // replaces them one by one, so the estimate moves before 512 more; a
    // cleared store is what round two starts from.
    rig.transform->updateGravity(0.6f, still);
  }
  // A refused reading changes nothing.
  rig.presenter.accelStatus = -1;
  const vec3 before = rig.transform->GetGravity();
  EXPECT_FALSE(rig.transform->updateGravity(0.1f, still));
  EXPECT_EQ(before.z, rig.transform->GetGravity().z);
}

TEST(HeadMotionFusionTest, TimestampWrapIntegratesOneMillisecondAndBackwardsSkips) {
  SensorRig rig(true);
  rig.presenter.omega[1] = 2.0f;
  rig.presenter.timestamp = 0xFFFF;
  rig.transform->updateSensorData();
  rig.presenter.timestamp = 0;
  rig.transform->updateSensorData();
  const quat q = rig.transform->GetSensorOrientation();
  EXPECT_NEAR(0.002f, 2 * std::acos(std::min(1.0f, q.w)), 1e-4);
  EXPECT_EQ(0u, rig.transform->GetLastTimestamp());

  rig.presenter.timestamp = 10;
  rig.transform->updateSensorData();
  const quat at10 = rig.transform->GetSensorOrientation();
  rig.presenter.timestamp = 5;
  rig.transform->updateSensorData();
  const quat at5 = rig.transform->GetSensorOrientation();
  EXPECT_EQ(at10.y, at5.y);
  EXPECT_EQ(at10.w, at5.w);
  EXPECT_EQ(5u, rig.transform->GetLastTimestamp());
}

// Angle between the sensor's down direction and the gravity estimate.
float Tilt(CVRTransform* t) {
  const vec3 d = vec3(0, -1, 0) * t->GetSensorOrientation();
  return std::acos(std::min(1.0f, std::fabs(dot(d, t->GetGravity()))));
}

TEST(HeadMotionFusionTest, TiltCorrectionIsNoneWhenStillAndFullAtSixteenRadiansPerSecond) {
  SensorRig rig(true);
  const float tilt = 0.3f;
  rig.presenter.accel[1] = 9.8f * std::cos(tilt);
  rig.presenter.accel[2] = 9.8f * std::sin(tilt);
  rig.presenter.omega[1] = 0.01f;  // slow enough to count as still
  for (int i = 0; i <= 600; ++i) {
    rig.presenter.timestamp = 100 + 10 * i;
    rig.transform->updateSensorData();
  }
  EXPECT_NEAR(tilt, Tilt(rig.transform), 2e-3);
  rig.presenter.omega[1] = 16.0f;
  rig.presenter.timestamp += 1;
  rig.transform->updateSensorData();
  EXPECT_LT(Tilt(rig.transform), 1e-3f);

  // A requested tilt reset snaps as soon as the estimate is fresh.
  SensorRig reset(true);
  reset.presenter.accel[1] = rig.presenter.accel[1];
  reset.presenter.accel[2] = rig.presenter.accel[2];
  reset.presenter.omega[1] = 0.01f;
  reset.transform->resetTilt();
  for (int i = 0; i <= 513; ++i) {
    reset.presenter.timestamp = 100 + 10 * i;
    reset.transform->updateSensorData();
  }
  EXPECT_LT(Tilt(reset.transform), 1e-3f);
}

TEST(HeadMotionFusionTest, MirroredWindowAtBothEnds) {
  std::deque<float> samples;
  for (int i = 0; i < 185; ++i) samples.push_back(static_cast<float>(i));
  float out[177];
  PredictionData::getRawData(samples, out, 184);
  for (int k = 0; k <= 88; ++k) EXPECT_EQ(96 + k, out[k]) << k;
  for (int k = 1; k <= 88; ++k) EXPECT_EQ(185 - k, out[88 + k]) << k;
  PredictionData::getRawData(samples, out, 0);
  for (int k = 0; k <= 88; ++k) EXPECT_EQ(88 - k, out[k]) << k;
  for (int k = 0; k <= 88; ++k) EXPECT_EQ(k, out[88 + k]) << k;
}

TEST(HeadMotionFusionTest, PredictorWaitsForAFullHistoryAndKeepsAStillHead) {
  PredictionData prediction;
  const quat head = quat(normalize(vec4(0.1f, 0.3f, -0.2f, 0.9f)));
  const quat other = quat(normalize(vec4(-0.4f, 0.1f, 0.2f, 0.8f)));
  for (size_t i = 0; i < PredictionData::kHistory - 1; ++i) prediction.update(head, 0.2f);
  EXPECT_FALSE(prediction.full());
  quat same = prediction.predictQuaternion(other);
  EXPECT_EQ(other.x, same.x);
  EXPECT_EQ(other.w, same.w);
  prediction.update(head, 0.2f);
  ASSERT_TRUE(prediction.full());
  same = prediction.predictQuaternion(other);
  EXPECT_NEAR(other.x, same.x, 1e-4);
  EXPECT_NEAR(other.y, same.y, 1e-4);
  EXPECT_NEAR(other.z, same.z, 1e-4);
  EXPECT_NEAR(other.w, same.w, 1e-4);
  // A steady turn is carried on past the newest sample.
  PredictionData turning;
  quat q;
  const quat step(0, std::sin(0.005f), 0, std::cos(0.005f));
  for (size_t i = 0; i < PredictionData::kHistory; ++i) {
    q = step * q;
    turning.update(q, 1.0f);
  }
  const quat ahead = turning.predictQuaternion(q);
  EXPECT_GT(std::fabs(dot(ahead, q)), 0.99f);
  EXPECT_LT(std::fabs(dot(ahead, q)), 0.99999f);
  // Identical ends of a spherical step give the quaternion itself.
  const quat s = slerp(head, head, 0.3f);
  EXPECT_NEAR(head.x, s.x, 1e-6);
  EXPECT_NEAR(head.w, s.w, 1e-6);
}

}  // namespace
