#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "modules/gfxsupport/kevent.h"
#include "vesk/interpolator/anim_values.h"
#include "vesk/interpolator/entry_points.h"
#include "vesk/interpolator/interpolator_manager.h"
#include "vesk/interpolator/linear_interpolator.h"
#include "vesk/interpolator/quaternion_interpolators.h"
#include "vesk/interpolator/simple_interpolators.h"
#include "vesk/interpolator/target_interpolator.h"
#include "vesk/interpolator/transforms.h"

namespace {

IInterpolatorManager* Default() { return GetDefaultInterpolatorManager(); }

// Drops the creator's reference at the end of a test.
template <typename T>
struct Ref {
  explicit Ref(T* p) : ptr(p) {}
  ~Ref() {
    if (ptr) ptr->Release();
  }
  T* operator->() const { return ptr; }
  T& operator*() const { return *ptr; }
  T* ptr;
};

float At(IInterpolator& i, unsigned long ms) {
  i.CalValue(ms, true);
  return i.GetValue();
}

// Counts its own destruction.
class Tracked : public NullInterpolator {
 public:
  explicit Tracked(int* deaths) : m_deaths(deaths) {}
  ~Tracked() override { ++*m_deaths; }

 private:
  int* m_deaths;
};

TEST(InterpolatorBaseTest, ReferenceCountsAndTheActiveSet) {
  int deaths = 0;
  Tracked* t = new Tracked(&deaths);
  EXPECT_EQ(2, t->AddRef());
  EXPECT_EQ(1, t->Release());
  t->Ready();
  t->Ready();  // once in the set, one reference held by it
  EXPECT_EQ(3, t->AddRef());
  EXPECT_EQ(2, t->Release());
  EXPECT_TRUE(Default()->RemoveFromActiveList(t));
  EXPECT_FALSE(Default()->RemoveFromActiveList(t));
  EXPECT_EQ(0, t->Release());
  EXPECT_EQ(1, deaths);
  Default()->AddToActiveList(nullptr);
  EXPECT_FALSE(Default()->RemoveFromActiveList(nullptr));
  Default()->Active(5000);  // an empty set only locks
}

TEST(InterpolatorBaseTest, SetManagerCarriesAPendingActivationToTheNewManager) {
  InterpolatorManager other;
  Ref<TargetInterpolator> t(new TargetInterpolator("linear", 1.0f, 0, 10));
  EXPECT_EQ(Default(), t->SetManager(nullptr));  // already there: nothing changes
  EXPECT_EQ(Default(), t->SetManager(Default()));
  t->ResetTarget(1.0f, 20, false, 0);
  EXPECT_EQ(Default(), t->SetManager(&other));
  EXPECT_EQ(&other, t->GetManager());
  Default()->Active(2000);  // the old manager no longer starts it
  EXPECT_FALSE(t->IsStable());
  other.Active(3000);
  EXPECT_FLOAT_EQ(10, At(*t, 3485));  // from 0 (never evaluated) to 20
  EXPECT_EQ(&other, t->SetManager(nullptr));
  EXPECT_EQ(Default(), t->GetManager());
}

TEST(InterpolatorBaseTest, ManagerDestructorReleasesWaitingInterpolators) {
  int deaths = 0;
  auto* other = new InterpolatorManager;
  Tracked* t = new Tracked(&deaths);
  t->SetManager(other);
  t->Ready();
  t->Release();  // only the set holds it now
  EXPECT_EQ(0, deaths);
  delete other;
  EXPECT_EQ(1, deaths);
}

TEST(InterpolatorBaseTest, RenderEventsAreRegisteredOnceAndSetByValueChanges) {
  KEvent event(true);
  InterpolatorManager manager;
  manager.AddRenderEvent(&event);
  manager.AddRenderEvent(&event);
  manager.AddRenderEvent(nullptr);
  manager.RemoveRenderEvent(reinterpret_cast<void*>(0x10));  // not registered
  Ref<IInterpolator> n(CreateNullInterpolator());
  n->SetManager(&manager);
  NullInterpolator_SetValue(static_cast<NullInterpolator*>(n.ptr), 4.5f);
  NullInterpolator_SetValue(nullptr, 1);
  EXPECT_TRUE(event.Check());
  EXPECT_FLOAT_EQ(4.5f, n->GetValue());
  EXPECT_TRUE(n->IsStable());
  event.Reset();
  manager.RemoveRenderEvent(&event);
  manager.UnlockRenderEvent();
  EXPECT_FALSE(event.Check());
  n->SetManager(nullptr);
}

TEST(InterpolatorBaseTest, PauseSavesTheElapsedTimeAndStartRestoresIt) {
  Ref<TargetInterpolator> t(new TargetInterpolator("linear", 1.0f, 0, 10));
  t->ForceAssignValue(10);
  t->ResetTarget(1.0f, 10, false, 0);  // constant at 10 already: nothing happens
  EXPECT_TRUE(t->IsStable());
  t->ForceAssignValue(0);
  t->ResetTarget(1.0f, 10, false, 0);
  Default()->Active(1015);  // start 1000
  EXPECT_FLOAT_EQ(5, At(*t, 1500));
  t->Pause();
  EXPECT_FLOAT_EQ(5, At(*t, 3000));
  t->Start();
  EXPECT_FLOAT_EQ(5, At(*t, 4000));  // start moved to 3500
  EXPECT_FLOAT_EQ(6, At(*t, 4100));
  t->Start();  // nothing saved: the start stays
  EXPECT_FLOAT_EQ(7, At(*t, 4200));
}

TEST(InterpolatorBaseTest, ActivationStartsFifteenMillisecondsEarlyUnlessAnAbsoluteStartIsSet) {
  Ref<TargetInterpolator> t(new TargetInterpolator("linear", 1.0f, 0, 0));
  t->ResetTarget(1.0f, 10, false, 0);
  Default()->Active(1000);
  EXPECT_FLOAT_EQ(0.15f, At(*t, 1000));  // started at 985: 15 ms in
  Ref<TargetInterpolator> a(new TargetInterpolator("linear", 1.0f, 0, 0));
  a->SetAbsStartTime(2.0);
  a->ResetTarget(1.0f, 10, false, 0);
  Default()->Active(1000);
  EXPECT_FALSE(a->CalValue(1500, true));  // before its start
  EXPECT_FLOAT_EQ(5, At(*a, 2500));
  // An activation before 15 ms starts at 0 instead of wrapping.
  Ref<TargetInterpolator> early(new TargetInterpolator("linear", 1.0f, 0, 0));
  early->ResetTarget(1.0f, 10, false, 0);
  Default()->Active(5);
  EXPECT_FLOAT_EQ(0.95f, At(*early, 100));  // a start of 0 means the activation time
}

struct CurveCase {
  const char* mode;
  float p;
  float expected;
  float tolerance;
};

TEST(TargetInterpolatorTest, CurvesFromZeroToTen) {
  const CurveCase cases[] = {
      {"linear", 0.5f, 5, 1e-5f},     {"spring", 0.25f, 5, 1e-5f},   {"SPRING", 0.5f, 10, 1e-5f},
      {"spring", 0.6f, 10.68f, 0.01f}, {"spring", 0.75f, 10, 1e-4f}, {"spring", 0.8f, 9.92f, 0.01f},
      {"nonsense", 0.25f, 5, 1e-5f},  {"decay", 0, 0, 1e-5f},       {"decay", 0.5f, 8, 1e-4f},
      {"decay2", 0.5f, 9.41176f, 1e-4f}, {"parabola", 0.5f, 7.5f, 1e-5f}, {"Parabola", 0.25f, 4.375f, 1e-5f},
  };
  for (const auto& c : cases) {
    Ref<TargetInterpolator> t(new TargetInterpolator(c.mode, 1.0f, 0, 0));
    t->ResetTarget(1.0f, 10, false, 0);
    Default()->Active(1015);
    unsigned long ms = 1000 + static_cast<unsigned long>(std::lround(c.p * 1000));
    if (ms == 1000) {
      EXPECT_FALSE(t->CalValue(1000, true));  // no later than the last evaluation
      EXPECT_NEAR(c.expected, t->GetValue(), c.tolerance);
      continue;
    }
    EXPECT_NEAR(c.expected, At(*t, ms), c.tolerance) << c.mode << " " << c.p;
    EXPECT_FLOAT_EQ(10, At(*t, 2000)) << c.mode;
    EXPECT_TRUE(t->IsStable());
  }
}

TEST(TargetInterpolatorTest, NeverStartedRunBeginsAtActivationAndRetargetsWithoutAJump) {
  Ref<TargetInterpolator> t(new TargetInterpolator("linear", 1.0f, 0, 10));
  t->Ready();
  Default()->Active(1000);
  EXPECT_FLOAT_EQ(5, At(*t, 1500));
  EXPECT_FLOAT_EQ(10, At(*t, 2000));
  EXPECT_TRUE(t->IsStable());
  t->ResetTarget(1.0f, 20, false, 0);
  EXPECT_FALSE(t->IsStable());
  Default()->Active(3000);
  EXPECT_FLOAT_EQ(15, At(*t, 3485));
  EXPECT_FLOAT_EQ(20, At(*t, 4000));
  // A start time of its own counts only with an absolute start time set.
  t->ResetTarget(1.0f, 30, true, 100.0);
  Default()->Active(5000);
  EXPECT_FLOAT_EQ(25, At(*t, 5485));
}

TEST(TargetInterpolatorTest, Spring2RisesContinuouslyAndEndsExactly) {
  Ref<TargetInterpolator> t(new TargetInterpolator("spring2", 1.0f, 0, 0));
  t->ResetTarget(1.0f, 10, false, 0);
  Default()->Active(1015);
  float last = 0;
  for (unsigned long ms = 1050; ms < 2000; ms += 50) {
    float v = At(*t, ms);
    EXPECT_GT(v, last) << ms;
    last = v;
  }
  EXPECT_NEAR(10, last, 0.1f);
  EXPECT_EQ(10, At(*t, 2000));
}

TEST(TargetInterpolatorTest, AssignmentsAndImmediateRetargets) {
  KEvent wake(true);
  Default()->AddRenderEvent(&wake);
  Ref<TargetInterpolator> t(new TargetInterpolator("linear", 1.0f, 1, 2));
  t->AssignValue(3);
  EXPECT_FLOAT_EQ(3, t->QueryValue());
  EXPECT_FLOAT_EQ(1, t->GetValue());
  Default()->Active(1000);
  EXPECT_FLOAT_EQ(3, t->QueryValue());
  EXPECT_FLOAT_EQ(3, t->GetValue());

  t->ResetTargetNow(0, 8, 0.5);
  EXPECT_FLOAT_EQ(8, t->GetValue());
  EXPECT_TRUE(t->IsStable());
  EXPECT_TRUE(wake.Check());
  wake.Reset();

  t->ResetTargetNow(1.0f, 18, 10.0);  // from 8 at 10 s
  EXPECT_FLOAT_EQ(13, At(*t, 10500));
  t->Stop();
  EXPECT_FLOAT_EQ(13, At(*t, 10900));
  EXPECT_TRUE(wake.Check());
  EXPECT_FLOAT_EQ(18, (t->ResetTargetNow(1.0f, 18, 20.0), t->CalValue(25000, false), t->GetValue()));
  Default()->RemoveRenderEvent(&wake);
}

TEST(TargetInterpolatorTest, ZeroDurationsReachTheTargetAtOnce) {
  Ref<TargetInterpolator> t(new TargetInterpolator("spring", 0, 1, 9));
  EXPECT_FLOAT_EQ(9, t->GetValue());
  t->ResetTarget(0, 4, false, 0);
  Default()->Active(1000);
  EXPECT_FLOAT_EQ(4, At(*t, 1000));
  EXPECT_TRUE(t->IsStable());
  // A run resumed with no length left ends at its target.
  t->ForceAssignValue(0);
  t->ResetTargetNow(0, 6, 0);
  t->Start();
  EXPECT_FLOAT_EQ(6, At(*t, 2000));
  EXPECT_FALSE(std::isnan(t->GetValue()));
}

TEST(LinearInterpolatorTest, KeysOnceAndLooping) {
  for (bool loop : {false, true}) {
    Ref<LinearInterpolator> l(new LinearInterpolator(loop, 2.0f, false, false));
    l->AddValues(0, 0);
    l->AddValues(0.5f, 10);
    l->AddValues(1, 0);
    l->Ready();
    Default()->Active(1015);
    EXPECT_FLOAT_EQ(5, At(*l, 1500));
    EXPECT_FLOAT_EQ(10, At(*l, 2000));
    EXPECT_FLOAT_EQ(5, At(*l, 2500));
    if (loop) {
      EXPECT_FLOAT_EQ(5, At(*l, 3500));
      EXPECT_FALSE(l->IsStable());
    } else {
      EXPECT_FLOAT_EQ(0, At(*l, 3000));
      EXPECT_TRUE(l->IsStable());
      EXPECT_FLOAT_EQ(0, At(*l, 3500));
    }
  }
}

TEST(LinearInterpolatorTest, FlatKeysFloorAndShortTables) {
  Ref<LinearInterpolator> flat(new LinearInterpolator(false, 1.0f, false, false));
  flat->AddValues(0, 3);
  flat->AddValues(1, 3);
  flat->Ready();
  EXPECT_FALSE(flat->IsStable());
  Default()->Active(1000);
  EXPECT_TRUE(flat->IsStable());

  Ref<LinearInterpolator> floor(new LinearInterpolator(false, 1.0f, false, true));
  floor->AddValues(0, 4.7f);
  floor->AddValues(1, -4.2f);
  EXPECT_EQ(4, floor->GetValue());
  floor->Ready();
  Default()->Active(1015);
  EXPECT_EQ(-5, At(*floor, 2000));

  // One key, or a looping run of no length, ends at its last key.
  Ref<LinearInterpolator> one(new LinearInterpolator(true, 0, false, false));
  one->AddValues(0, 2);
  one->AddValues(1, 6);
  one->Ready();
  Default()->Active(1015);
  EXPECT_FLOAT_EQ(6, At(*one, 1500));
}

TEST(SinRandomEndlessTest, Table) {
  Ref<SinInterpolator> s(new SinInterpolator(1.0f, 0, 1, false));
  s->Ready();
  Default()->Active(1015);
  EXPECT_NEAR(1, At(*s, 1250), 1e-6f);
  EXPECT_NEAR(0, At(*s, 1500), 1e-5f);
  EXPECT_EQ(0, At(*s, 2000));
  EXPECT_TRUE(s->IsStable());
  EXPECT_EQ(0, At(*s, 2300));

  Ref<RandomInterpolator> r(new RandomInterpolator);
  float prev = r->GetValue();
  for (unsigned long ms = 1; ms < 200; ++ms) {
    float v = At(*r, ms);
    EXPECT_NE(prev, v);
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 1);
    prev = v;
  }
  r->Stop();
  EXPECT_EQ(prev, At(*r, 500));

  Ref<IInterpolator> e(CreateEndlessInterpolator());
  EXPECT_EQ(1, At(*e, 10));
  EXPECT_EQ(2, At(*e, 10));
  EXPECT_EQ(3, At(*e, 10));
  EXPECT_FALSE(e->IsStable());
}

class FakeSink : public vesk::IAllocator {
 public:
  vesk::ULONG AddRef() override { return ++refs; }
  vesk::ULONG Release() override { return --refs; }
  STDMETHODIMP ApplyTexture(int) override { return 0; }
  STDMETHODIMP WaitGetTexture(vesk::DWORD) override { return 0; }
  STDMETHODIMP LuckTexture() override { return 0; }
  STDMETHODIMP ReleaseLuckTexture() override { return 0; }
  float GetRatio() override { return 1; }
  vesk::DWORD GetColorDepth() override { return 32; }
  void GetCurrentImage(vesk::BYTE*) override {}
  STDMETHODIMP SetSourceSize(int, int) override { return 0; }
  int GetFrameNumber() override { return frame; }
  int GetWidth() override { return 1; }
  int GetHeight() override { return 1; }
  int GetStatus() override { return status; }
  STDMETHODIMP DrawVideo(const vesk::RECT*, const vesk::RECT*) override { return vesk::kE_NOTIMPL; }
  void NotifyVsync(vesk::LONGLONG) override {}
  bool GetFrameInfo(unsigned int*, unsigned int*, int*) override { return false; }
  void* GetMixer(bool) override { return nullptr; }
  vesk::STEREO_INPUT_LAYOUT GetInputLayout() override { return static_cast<vesk::STEREO_INPUT_LAYOUT>(layout); }
  void SetInputLayout(vesk::STEREO_INPUT_LAYOUT) override {}
  int GetTextureWidth() override { return 1; }
  int GetTextureHeight() override { return 1; }
  float GetRatioEx() override { return 1; }
  STDMETHODIMP Backdoor(vesk::DWORD, void*) override { return 0; }
  int GetFrameNumberEx() override { return frame; }
  vesk::LONGLONG GetPTS() override { return 0; }
  STDMETHODIMP GetTexture(void**) override { return 0; }
  vesk::STEREO_OUTPUT_LAYOUT GetOutputLayout() override { return static_cast<vesk::STEREO_OUTPUT_LAYOUT>(1); }
  void SetOutputLayout(vesk::STEREO_OUTPUT_LAYOUT) override {}

  int refs = 1, frame = 7, status = 1, layout = 2;
};

TEST(MovieInterpolatorTest, FollowsTheFrameNumberAndHoldsAReference) {
  FakeSink sink;
  {
    Ref<IInterpolator> m(CreateMovieInterpolator(&sink));
    EXPECT_EQ(2, sink.refs);
    EXPECT_FLOAT_EQ(7.5f, At(*m, 1));
    sink.layout = 0;
    EXPECT_FLOAT_EQ(7, At(*m, 2));
    EXPECT_FALSE(m->IsStable());  // a new frame since the last look
    EXPECT_TRUE(m->IsStable());
    sink.status = 2;
    EXPECT_FALSE(m->IsStable());
  }
  EXPECT_EQ(1, sink.refs);
  Ref<IInterpolator> none(CreateMovieInterpolator(nullptr));
  EXPECT_FALSE(none->CalValue(1, true));
  EXPECT_TRUE(none->IsStable());
}

class FakeBuffer : public ICallbackBuffer {
 public:
  unsigned long AddRef() override { return ++refs; }
  unsigned long Release() override { return --refs; }
  bool HasNewContent() override { return answers[asked++ % 3]; }
  void Fill(void*, int, int) override {}
  void Resize(int, int) override {}
  int refs = 1, asked = 0;
  bool answers[3] = {true, false, true};
};

TEST(CallbackBufferInterpolatorTest, CountsNewContentAnswers) {
  FakeBuffer buffer;
  {
    Ref<IInterpolator> c(CreateCallbackBufferInterpolator(&buffer));
    EXPECT_EQ(2, buffer.refs);
    for (unsigned long ms = 1; ms <= 3; ++ms) EXPECT_TRUE(c->CalValue(ms, true));
    EXPECT_EQ(2, c->GetValue());
  }
  EXPECT_EQ(1, buffer.refs);
  Ref<IInterpolator> none(CreateCallbackBufferInterpolator(nullptr));
  EXPECT_FALSE(none->CalValue(1, true));
}

void ExpectQuat(const float (&expected)[4], const float (&actual)[4], float tolerance) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(expected[i], actual[i], tolerance) << "component " << i;
}

TEST(QuaternionTargetInterpolatorTest, AssignTargetTurnsFromTheGivenStart) {
  KEvent wake(true);
  Default()->AddRenderEvent(&wake);
  const float identity[4] = {0, 0, 0, 1};
  Ref<QuaternionTargetInterpolator> q(CreateQuaternionTargetInterpolator(identity, identity, 0));
  q->AssignTarget(1.0f, 1.0f, 0, 0.7071068f, 0, 0.7071068f);
  EXPECT_TRUE(wake.Check());
  float v[4];
  q->CalValue(1500, true);
  q->GetValue(v);
  ExpectQuat({0, 0.3826834f, 0, 0.9238795f}, v, 1e-6f);
  EXPECT_TRUE(q->IsStable());
  q->CalValue(2000, true);
  q->GetValue(v);
  ExpectQuat({0, 0.7071068f, 0, 0.7071068f}, v, 1e-6f);
  q->CalValue(2100, true);
  float exact[4];
  q->GetValue(v);
  q->GetFinalValue(exact);
  EXPECT_EQ(0.7071068f, v[1]);
  EXPECT_EQ(0.7071068f, exact[3]);
  float settled = q->GetValue();
  q->CalValue(2200, true);
  q->CalValue(2200, true);
  EXPECT_EQ(settled, q->GetValue());
  Default()->RemoveRenderEvent(&wake);
}

TEST(QuaternionTargetInterpolatorTest, LongArcDelayedStartAndActivation) {
  Ref<QuaternionTargetInterpolator> q(CreateQuaternionTargetInterpolator(nullptr, nullptr, 1.0f));
  q->AssignTarget(1.0f, 1.0f, 0, 0, 0.7071068f, -0.7071068f);
  float before = q->GetValue();
  q->CalValue(500, true);  // before the start
  EXPECT_EQ(before, q->GetValue());
  EXPECT_FALSE(q->IsStable());
  float v[4];
  q->CalValue(1500, true);
  q->GetValue(v);
  ExpectQuat({0, 0, 0.9238795f, 0.3826834f}, v, 1e-5f);

  // ResetTarget waits for the commit, which moves its start.
  q->ResetTarget(100.0f, 1.0f, 0, 0, 0, 1);
  Default()->Active(3015);
  q->CalValue(3500, true);
  float from[4];
  q->GetValue(from);
  EXPECT_GT(std::fabs(from[2]), 0.1f);  // half way back
  q->CalValue(4100, true);
  q->GetValue(v);
  ExpectQuat({0, 0, 0, 1}, v, 0);

  const float to[4] = {0, 1, 0, 0};
  Ref<QuaternionTargetInterpolator> zero(CreateQuaternionTargetInterpolator(nullptr, to, 0));
  zero->GetValue(v);
  ExpectQuat({0, 1, 0, 0}, v, 0);
}

TEST(QuaternionVelocityInterpolatorTest, TurnsByTheElapsedTimeWithZNegated) {
  Ref<QuaternionVelocityInterpolator> q(CreateQuaternionVelocityInterpolator(0, 0, 3.14159265f));
  EXPECT_TRUE(q->CalValue(1000, true));
  EXPECT_TRUE(q->CalValue(1500, true));
  float v[4];
  q->GetValue(v);
  ExpectQuat({0, 0, -0.7071068f, 0.7071068f}, v, 1e-6f);
  EXPECT_FALSE(q->IsStable());
  q->Identity();
  q->Reset(0, 0, 0);
  q->CalValue(9000, true);
  q->GetValue(v);
  ExpectQuat({0, 0, 0, 1}, v, 0);
  EXPECT_TRUE(q->CalValue(9500, true));
  EXPECT_FALSE(q->IsStable());
}

TEST(TransformTest, LinearPolynomialAndKeyTables) {
  Ref<IInterpolator> src(CreateNullInterpolator());
  NullInterpolator_SetValue(static_cast<NullInterpolator*>(src.ptr), 3);
  Ref<LinearTransform> lin(new LinearTransform(*src, 2, 1));
  EXPECT_FLOAT_EQ(7, lin->GetValue());
  NullInterpolator_SetValue(static_cast<NullInterpolator*>(src.ptr), 2);
  Ref<PolynomialTransform> poly(new PolynomialTransform(*src, 1, 2, 3, 4));
  EXPECT_FLOAT_EQ(49, poly->GetValue());

  KeyframeValues* keys = new KeyframeValues;
  keys->StartSetValues(0, 1, false);
  for (float v : {0.0f, 10.0f, 20.0f}) keys->AddValue(v);
  const struct {
    float in, clamped, wrapped;
  } cases[] = {{0.25f, 5, 5}, {0.75f, 15, 15}, {1.0f, 20, 0}, {1.5f, 20, 10}, {-0.5f, 0, 10},
               {1.25f, 20, 5}, {-0.25f, 0, 15}, {0.4999999f, 10, 10}};
  for (const auto& c : cases) {
    EXPECT_NEAR(c.clamped, keys->Transform(c.in), 1e-4f) << c.in;
  }
  Ref<KeyframeTransform> kt(new KeyframeTransform(*src, *keys));
  keys->StartSetValues(0, 1, true);
  for (float v : {0.0f, 10.0f, 20.0f}) keys->AddValue(v);
  for (const auto& c : cases) {
    EXPECT_NEAR(c.wrapped, keys->Transform(c.in), 1e-4f) << c.in;
  }
  // The transform kept its own copy of the first table.
  NullInterpolator_SetValue(static_cast<NullInterpolator*>(src.ptr), 1.5f);
  EXPECT_FLOAT_EQ(20, kt->GetValue());
  keys->StartSetValues(5, 5, false);
  keys->AddValue(1);
  keys->AddValue(2);
  EXPECT_EQ(1, keys->Transform(4));  // a range of no length answers an end key
  EXPECT_EQ(2, keys->Transform(6));
  keys->StartSetValues(0, 1, false);
  EXPECT_EQ(0, keys->Transform(0.5f));
  keys->Release();
}

TEST(TransformTest, FunctionTransformSamplesItsFunctionAtTheInputTime) {
  Ref<TargetInterpolator> f(new TargetInterpolator("linear", 2.0f, 0, 100));
  Ref<IInterpolator> input(CreateNullInterpolator());
  Ref<FunctionTransform> ft(new FunctionTransform(*f, *input));
  NullInterpolator_SetValue(static_cast<NullInterpolator*>(input.ptr), 0.5f);
  EXPECT_FLOAT_EQ(25, ft->GetValue());
  NullInterpolator_SetValue(static_cast<NullInterpolator*>(input.ptr), 3.0f);
  EXPECT_FLOAT_EQ(100, ft->GetValue());
  NullInterpolator_SetValue(static_cast<NullInterpolator*>(input.ptr), 0.5f);
  EXPECT_FLOAT_EQ(100, ft->GetValue());
  NullInterpolator_SetValue(static_cast<NullInterpolator*>(input.ptr), -1.0f);
  EXPECT_FLOAT_EQ(100, ft->GetValue());  // a negative time samples 0: still finished
  EXPECT_TRUE(ft->IsStable());
}

TEST(AnimValueTest, ArithmeticTable) {
  auto value = [](float v) {
    IInterpolator* n = CreateNullInterpolator();
    NullInterpolator_SetValue(static_cast<NullInterpolator*>(n), v);
    return static_cast<InterpolatorBase*>(static_cast<NullInterpolator*>(n));
  };
  InterpolatorBase* a = value(-7);
  InterpolatorBase* b = value(3);
  InterpolatorBase* seven = value(7);
  InterpolatorBase* minus3 = value(-3);
  InterpolatorBase* zero = value(0);
  InterpolatorBase* one = value(1);
  InterpolatorBase* five = value(5);
  const struct {
    InterpolatorBase* v;
    float expected;
  } cases[] = {
      {new AddAnimValue(nullptr, b), 3},    {new SubAnimValue(nullptr, b), -3}, {new MulAnimValue(b, nullptr), 3},
      {new MulAnimValue(nullptr, b), 3},    {new AddAnimValue(a, b), -4},       {new SubAnimValue(a, b), -10},
      {new MulAnimValue(a, b), -21},        {new DivAnimValue(b, minus3), -1},  {new ModAnimValue(a, b), 2},
      {new ModAnimValue(seven, minus3), -2}, {new AddAnimValue(nullptr, nullptr), 0},
      {new MulAnimValue(nullptr, nullptr), 1},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(c.expected, c.v->GetValue());
    EXPECT_TRUE(c.v->IsStable());
    c.v->Release();
  }
  {
    Ref<DivAnimValue> inf(new DivAnimValue(one, zero));
    EXPECT_EQ(std::numeric_limits<float>::infinity(), inf->GetValue());
    Ref<ModAnimValue> nan(new ModAnimValue(five, zero));
    EXPECT_TRUE(std::isnan(nan->GetValue()));
  }
  for (InterpolatorBase* p : {a, b, seven, minus3, zero, one, five}) EXPECT_EQ(0, p->Release());
}

TEST(AnimValueTest, EvaluatesBothOperandsAndReleasesEachOnce) {
  int deaths = 0;
  Tracked* left = new Tracked(&deaths);
  Ref<IInterpolator> endless(CreateEndlessInterpolator());
  auto* right = static_cast<InterpolatorBase*>(static_cast<EndlessInterpolator*>(endless.ptr));
  auto* sum = new AddAnimValue(left, right);
  left->Release();  // created only for the sum
  EXPECT_TRUE(sum->CalValue(1, true));
  EXPECT_TRUE(sum->CalValue(2, true));
  EXPECT_FLOAT_EQ(2, sum->GetValue());
  EXPECT_FALSE(sum->IsStable());
  EXPECT_EQ(0, sum->Release());
  EXPECT_EQ(1, deaths);
  EXPECT_EQ(1, endless->AddRef() - 1);
  endless->Release();
}

}  // namespace
