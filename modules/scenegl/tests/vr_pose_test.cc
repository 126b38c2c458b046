// VR textures and the VR head pose against a scripted presenter: the
// presenter's slot order, eye geometry, pose devices, recentring, the
// per-eye shift and one presenter read per composed frame.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modules/common/py_compat.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/stereo_texture.h"
#include "modules/scenegl/testing/scripted_vr_presenter.h"
#include "modules/scenegl/tests/python_environment.h"
#include "modules/scenegl/tests/test_backend.h"
#include "modules/scenegl/transforms.h"
#include "testing/support/vtable_slot.h"

// Writes straight into CRender: a backend without going through device creation, and the compose
// start time, which lets a test decide when a new frame begins.
class CRenderTestAccess {
 public:
  static void SetBackend(CRender* r, IRender* backend) { r->m_pRender = backend; }
  static void SetComposeStart(CRender* r, double t) { r->m_perf.composeStart = t; }
};

namespace {

// The initialiser runs before main, so the Python environment is registered before any test
// starts. GoogleTest takes ownership of the object, and nothing here may delete it.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new PythonEnvironment);

using scenegl_testing::ScriptedVRPresenter;
using P = vesk::IVRPresenter;

constexpr float kPi = 3.14159265f;

// Gives each test a fresh renderer on a test backend and one scripted presenter. Backend and
// presenter are plain members, so they outlive the renderer, which TearDown() deletes.
class VRTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_render = new CRender;
    CRenderTestAccess::SetBackend(m_render, &m_backend);
  }
  void TearDown() override {
    // The backend belongs to the fixture, so it is detached before the renderer's destructor runs.
    CRenderTestAccess::SetBackend(m_render, nullptr);
    delete m_render;
    // Textures that held GPU objects go on the render thread's pass.
    IHWResource::FreeDeadResource(&m_backend);
  }
  // Releases and, as the render thread would, destroys what it parked.
  void Drop(IHWResource* resource) {
    // The resource may be gone after this call, so a test must not use its pointer after Drop().
    resource->Release();
    IHWResource::FreeDeadResource(&m_backend);
  }
  TestBackend m_backend;
  CRender* m_render = nullptr;
  ScriptedVRPresenter m_presenter;
};

// The interface is called by position in its virtual table, so inserting or moving a method would
// make separately built presenters answer the wrong call. Each number is the position from the
// first virtual method, counted from 0.
TEST(VRPresenterTest, SlotsArePinned) {
  EXPECT_EQ(0, VtableSlot(&P::AddRef));
  EXPECT_EQ(1, VtableSlot(&P::Release));
  EXPECT_EQ(2, VtableSlot(&P::GetCapabilities));
  EXPECT_EQ(3, VtableSlot(&P::GetPresenterId));
  EXPECT_EQ(4, VtableSlot(&P::GetViewSize));
  EXPECT_EQ(5, VtableSlot(&P::GetProjectionMatrices));
  EXPECT_EQ(6, VtableSlot(&P::GetEyeViewMatrices));
  EXPECT_EQ(7, VtableSlot(&P::GetWorldScale));
  EXPECT_EQ(8, VtableSlot(&P::GetFov));
  EXPECT_EQ(9, VtableSlot(&P::GetFovTangents));
  EXPECT_EQ(10, VtableSlot(&P::GetInterpupillaryDistance));
  EXPECT_EQ(11, VtableSlot(&P::GetPose));
  EXPECT_EQ(12, VtableSlot(&P::Recenter));
  EXPECT_EQ(13, VtableSlot(&P::GetFrameRate));
  EXPECT_EQ(14, VtableSlot(&P::GetAngularVelocity));
  EXPECT_EQ(15, VtableSlot(&P::GetAcceleration));
  EXPECT_EQ(17, VtableSlot(&P::GetTimestamp));
  EXPECT_EQ(19, VtableSlot(&P::PresentFrames));
  EXPECT_EQ(20, VtableSlot(&P::PostEvent));
  EXPECT_EQ(22, VtableSlot(&P::DestroyTextureSet));
}

TEST_F(VRTest, TextureGeometryFromTangentsAndFromMatrices) {
  // A presenter without matrices: focal length, near and far depths.
  m_presenter.viewWidth = 1000;
  m_presenter.viewHeight = 800;
  m_presenter.fov = kPi / 2;
  m_presenter.ipd = 0.064f;
  m_presenter.frameRate = 90;
  auto* vr = new CVRTexture(m_render, &m_presenter);
  // The presenter starts with one reference and the texture adds its own; after Drop() the count
  // must be back at 1.
  EXPECT_EQ(2, m_presenter.refs.load());
  // Half the view height over the tangent of half the field of view: 400 / tan(45 degrees) = 400.
  EXPECT_NEAR(400.0f, vr->getFocalLength(), 1e-3);
  float zNear = 0, zFar = 0;
  vr->getViewDepth(zNear, zFar);
  EXPECT_NEAR(0.0256f, zNear, 1e-6);
  EXPECT_NEAR(12800.0f, zFar, 0.05);
  EXPECT_EQ(90, vr->getFramerate());
  Drop(vr);
  EXPECT_EQ(1, m_presenter.refs.load());

  // Matrices: unit projections give tangents 1 and a quarter turn of view;
  // eyes at x = +-0.032 give the distance times the world scale.
  ScriptedVRPresenter matrices;
  matrices.capabilities = P::kMatrixDevice;
  matrices.worldScale = 2;
  matrices.viewWidth = matrices.viewHeight = 100;
  // A projection scale of 1 on both axes means a half angle of 45 degrees, so the full field of
  // view is twice that, kPi / 2.
  for (float* m : {matrices.projLeft, matrices.projRight}) m[0] = m[5] = 1;
  for (float* m : {matrices.eyeLeft, matrices.eyeRight}) m[0] = m[5] = m[10] = m[15] = 1;
  // Element 12 is the x translation. The eyes are 0.064 apart, and the world scale of 2 makes that
  // 0.128.
  matrices.eyeLeft[12] = -0.032f;
  matrices.eyeRight[12] = 0.032f;
  vr = new CVRTexture(m_render, &matrices);
  float left[4], right[4];
  vr->getLeftFovTangentValues(left);
  vr->getRightFovTangentValues(right);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(1.0f, left[i]);
    EXPECT_FLOAT_EQ(1.0f, right[i]);
  }
  EXPECT_FLOAT_EQ(kPi / 2, vr->getFov());
  EXPECT_NEAR(0.128f, vr->getInterpupillaryDistance(), 1e-6);
  // A refused projection keeps the tangents it had.
  matrices.projStatus = -1;
  // A scale of 4 would mean a tangent of 1/4, so a value still at 1 shows that the refused matrix
  // was not used.
  matrices.projLeft[0] = 4;
  vr->reset();
  vr->getLeftFovTangentValues(left);
  EXPECT_FLOAT_EQ(1.0f, left[2]);
  Drop(vr);
}

TEST_F(VRTest, TextureWithoutPresenterKeepsItsDefaults) {
  auto* vr = new CVRTexture(m_render, nullptr);
  float zNear = 0, zFar = 0;
  vr->getViewDepth(zNear, zFar);
  // Starting at -1 shows that getViewSize() writes zeros and does not just leave its arguments
  // alone.
  long w = -1, h = -1;
  vr->getViewSize(w, h);
  EXPECT_EQ(10.0f, zNear);
  EXPECT_EQ(10000.0f, zFar);
  EXPECT_FLOAT_EQ(6.2f, vr->getInterpupillaryDistance());
  EXPECT_EQ(0, w);
  EXPECT_EQ(0, h);
  // Nothing to ask: an empty identifier and a refused event.
  PyObject* id = vr->getId();
  // The text belongs to the Python string, so it has to be compared before the reference is
  // dropped.
  EXPECT_STREQ("", PyUnicode_AsUTF8(id));
  Py_DECREF(id);
  EXPECT_EQ(-1, vr->NotifyEvent("tick", 1, 2));
  // No GPU texture of its own, ever; no stereo texture outside views 1, 2, 4, 5.
  vr->Create(16, 16);
  vr->CheckRestoreResource();
  EXPECT_EQ(nullptr, vr->GetTexture());
  EXPECT_EQ(nullptr, vr->getStereoTexture(0));
  EXPECT_EQ(nullptr, vr->getStereoTexture(3));
  Drop(vr);
}

TEST_F(VRTest, PresentsOnlyWithTheCapability) {
  auto* vr = new CVRTexture(m_render, &m_presenter);
  vr->present();
  EXPECT_EQ(0, m_presenter.Calls("PresentFrames"));
  m_presenter.capabilities = P::kPresentFrames;
  // The capability changed after the texture was built, so reset() makes it ask the presenter
  // again before the next present().
  vr->reset();
  vr->present();
  EXPECT_EQ(1, m_presenter.Calls("PresentFrames"));
  EXPECT_EQ(7, vr->NotifyEvent("tick", 3, 4));
  EXPECT_EQ("tick", m_presenter.lastEvent);
  // A presenter that fails to give its identifier must still yield an empty Python string, not a
  // null pointer.
  m_presenter.idStatus = -1;
  PyObject* id = vr->getId();
  EXPECT_STREQ("", PyUnicode_AsUTF8(id));
  Py_DECREF(id);
  Drop(vr);
}

TEST_F(VRTest, PoseAndMatrixDevices) {
  m_presenter.capabilities = P::kPoseDevice;
  m_presenter.worldScale = 2;
  // The quaternion is in x, y, z, w order. Its z comes back negated, 0.5 as -0.5, and the position
  // (1, 2, 3) is scaled by 2 with z negated as well, giving (2, 4, -6).
  const float pose[4] = {0, 0, 0.5f, 0.866f};
  std::copy(pose, pose + 4, m_presenter.pose);
  m_presenter.posePosition[0] = 1;
  m_presenter.posePosition[1] = 2;
  m_presenter.posePosition[2] = 3;
  auto* t = new CVRTransform(m_render, &m_presenter);
  t->update();
  const quat q = t->GetOrientation();
  const vec3 p = t->GetPosition();
  EXPECT_FLOAT_EQ(0, q.x);
  EXPECT_FLOAT_EQ(0, q.y);
  EXPECT_FLOAT_EQ(-0.5f, q.z);
  EXPECT_FLOAT_EQ(0.866f, q.w);
  EXPECT_FLOAT_EQ(2, p.x);
  EXPECT_FLOAT_EQ(4, p.y);
  EXPECT_FLOAT_EQ(-6, p.z);
  // A refused pose keeps the previous one but takes the timestamp.
  m_presenter.poseStatus = -1;
  // Changing the pose along with the status makes the check real: had the refused pose been taken,
  // z would read 0 and not -0.5.
  m_presenter.pose[2] = 0;
  m_presenter.timestamp = 77;
  t->update();
  EXPECT_FLOAT_EQ(-0.5f, t->GetOrientation().z);
  EXPECT_EQ(77u, t->GetLastTimestamp());
  Drop(t);

  ScriptedVRPresenter matrices;
  matrices.capabilities = P::kMatrixDevice;
  matrices.worldScale = 3;
  for (float* m : {matrices.eyeLeft, matrices.eyeRight}) m[0] = m[5] = m[10] = m[15] = 1;
  // The left eye is at +0.032 here, the reverse of the texture test, and the separation is still
  // expected to be positive: 0.064 x 3 = 0.192. The offsets mirror each other about the origin, so
  // the head position comes out as zero.
  matrices.eyeLeft[12] = 0.032f;
  matrices.eyeRight[12] = -0.032f;
  t = new CVRTransform(m_render, &matrices);
  t->update();
  EXPECT_NEAR(0.064f * 3, t->GetEyeSeparation(), 1e-6);
  EXPECT_FLOAT_EQ(0, length(t->GetPosition()));
  const quat identity = t->GetOrientation();
  EXPECT_FLOAT_EQ(1, identity.w);
  EXPECT_FLOAT_EQ(0, identity.x);
  Drop(t);
}

TEST_F(VRTest, FreshOrientationAndRecentringOutsideSensorMode) {
  auto* t = new CVRTransform(m_render, &m_presenter);
  PyObject* o = t->getOrientation();
  double v[4];
  ASSERT_TRUE(PyArg_ParseTuple(o, "dddd", &v[0], &v[1], &v[2], &v[3]));
  Py_DECREF(o);
  EXPECT_EQ(0, v[0]);
  // Zero and negative zero compare equal, so only signbit can show that y and z are negative
  // zeros.
  EXPECT_TRUE(std::signbit(v[1]) && std::signbit(v[2]));
  EXPECT_EQ(1, v[3]);

  m_presenter.capabilities = P::kPoseDevice;
  delete t;  // never shared: no command buffer holds it
  t = new CVRTransform(m_render, &m_presenter);
  // A unit quaternion, since 0.36 + 0.64 = 1: a turn of about 74 degrees around y that
  // resetCamera() has to cancel.
  const float turn[4] = {0, 0.6f, 0, 0.8f};
  std::copy(turn, turn + 4, m_presenter.pose);
  t->update();
  t->resetCamera();
  const quat current = t->getCurrentOrientation();
  // A quaternion and its negation are the same rotation, so w may be 1 or -1.
  EXPECT_NEAR(1.0f, std::fabs(current.w), 1e-6);
  t->resetYaw();
  // One call in total: resetYaw() reaches the presenter, while resetCamera() before it did not.
  EXPECT_EQ(1, m_presenter.Calls("Recenter"));
  Drop(t);
}

TEST_F(VRTest, EyeShiftByViewAndYawOnlyIgnoresRoll) {
  m_presenter.capabilities = P::kPoseDevice;
  m_presenter.ipd = 0.5f;
  auto* t = new CVRTransform(m_render, &m_presenter);
  double frame = 1;
  const struct {
    int view;
    float shift;
  } rows[] = {{1, 0.25f}, {4, 0.25f}, {2, -0.25f}, {5, -0.25f}, {3, 0}, {0, 0}, {6, 0}};
  for (const auto& row : rows) {
    // Each row counts as a new frame, so no row depends on what was read for the one before.
    CRenderTestAccess::SetComposeStart(m_render, frame++);
    // The transform works on the matrix already on top of the stack, so it is cleared first;
    // otherwise the shifts of earlier rows would add up.
    m_render->TopViewMatrix().identity();
    ASSERT_TRUE(t->transformView(m_render, &m_backend, row.view, true, false));
    EXPECT_FLOAT_EQ(row.shift, m_render->TopViewMatrix().m[12]) << row.view;
  }
  // A pure roll of the head leaves a yaw-only view unrotated.
  const float roll[4] = {0, 0, std::sin(0.4f), std::cos(0.4f)};
  std::copy(roll, roll + 4, m_presenter.pose);
  t->enableYawOnlyOrientation();
  // Without a new compose start the roll would not be read from the presenter, and the identity
  // check would pass without testing anything.
  CRenderTestAccess::SetComposeStart(m_render, frame++);
  m_render->TopViewMatrix().identity();
  t->transformView(m_render, &m_backend, 0, true, false);
  const Matrix44f identity;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(identity.m[i], m_render->TopViewMatrix().m[i], 1e-6) << i;
  Drop(t);
}

TEST_F(VRTest, PresenterIsReadOncePerComposedFrame) {
  m_presenter.capabilities = P::kPoseDevice;
  auto* t = new CVRTransform(m_render, &m_presenter);
  CRenderTestAccess::SetComposeStart(m_render, 5);
  t->transformView(m_render, &m_backend, 1, false, false);
  // View and world transforms in one frame share a single read, so both work from the same head
  // pose. A later compose start brings the second read.
  t->transformWorld(m_render, &m_backend, false, false);
  EXPECT_EQ(1, m_presenter.Calls("GetPose"));
  CRenderTestAccess::SetComposeStart(m_render, 6);
  t->transformView(m_render, &m_backend, 1, false, false);
  EXPECT_EQ(2, m_presenter.Calls("GetPose"));
  Drop(t);
}

TEST_F(VRTest, QuaternionTransformsAnswerTheirOrientations) {
  const float from[4] = {0, 0, 0, 1};
  const float to[4] = {0, 0.6f, 0, 0.8f};
  auto* target = new CQuaternionTargetTransform(&m_backend, 0.0f, from, to);
  // Takes over the tuple's reference and drops it after copying the four numbers out, so each
  // query can be passed in directly.
  auto values = [](PyObject* tuple) {
    std::vector<double> v(4);
    EXPECT_TRUE(PyArg_ParseTuple(tuple, "dddd", &v[0], &v[1], &v[2], &v[3]));
    Py_DECREF(tuple);
    return v;
  };
  std::vector<double> q = values(target->QueryValue());
  EXPECT_NEAR(0.6, q[1], 1e-6);
  // No duration: the new target is reached at once, current and final alike.
  target->ResetTarget(0, 0.6f, 0, 0, 0.8f);
  q = values(target->QueryValue());
  EXPECT_NEAR(0.6, q[0], 1e-6);
  q = values(target->FinalValue());
  EXPECT_NEAR(0.8, q[3], 1e-6);
  // With a duration of 2 the current value is still on its way, so only the final one is checked.
  target->AssignTarget(2.0f, 0, 0, 0, 1);
  q = values(target->FinalValue());
  EXPECT_NEAR(1.0, q[3], 1e-6);
  Drop(target);

  auto* velocity = new CQuaternionVelocityTransform(&m_backend, 0, 1, 0);
  velocity->Reset(0, 0, 2);
  // Identity() has to discard the rotation speed that Reset() has just set, so the query gives
  // exactly (0, 0, 0, 1).
  velocity->Identity();
  q = values(velocity->QueryValue());
  EXPECT_EQ((std::vector<double>{0, 0, 0, 1}), q);
  Drop(velocity);
}

}  // namespace
