#include "vesk/interpolator/transforms.h"

FunctionTransform::FunctionTransform(IInterpolator& function, IInterpolator& input)
    : m_pFunction(&function), m_pInput(&input) {
  m_pFunction->AddRef();
  m_pInput->AddRef();
}

FunctionTransform::~FunctionTransform() {
  m_pFunction->Release();
  m_pInput->Release();
}

bool FunctionTransform::CalValue(unsigned long ms, bool animate) { return m_pInput->CalValue(ms, animate); }

float FunctionTransform::GetValue() {
  float seconds = m_pInput->GetValue();
  m_pFunction->CalValue(vesk_interpolator::MsFromSeconds(seconds), true);
  return m_pFunction->GetValue();
}

void FunctionTransform::OnActived(unsigned long ms) { m_pInput->OnActived(ms); }

void FunctionTransform::Stop() { m_pInput->Stop(); }

void FunctionTransform::Start() { m_pInput->Start(); }

void FunctionTransform::Pause() { m_pInput->Pause(); }

bool FunctionTransform::IsStable() { return m_pFunction->IsStable() && m_pInput->IsStable(); }

SourceTransform::SourceTransform(IInterpolator& source) : m_pSource(&source) { m_pSource->AddRef(); }

SourceTransform::~SourceTransform() { m_pSource->Release(); }

bool SourceTransform::CalValue(unsigned long ms, bool animate) { return m_pSource->CalValue(ms, animate); }

void SourceTransform::OnActived(unsigned long ms) { m_pSource->OnActived(ms); }

void SourceTransform::Stop() { m_pSource->Stop(); }

void SourceTransform::Start() { m_pSource->Start(); }

void SourceTransform::Pause() { m_pSource->Pause(); }

bool SourceTransform::IsStable() { return m_pSource->IsStable(); }

void SourceTransform::ResetWithSource() {
  m_pSource->Reset();
  Ready();
}

LinearTransform::LinearTransform(IInterpolator& source, float scale, float offset)
    : SourceTransform(source), m_fScale(scale), m_fOffset(offset) {}

LinearTransform::~LinearTransform() = default;

float LinearTransform::GetValue() { return m_fScale * SourceValue() + m_fOffset; }

void LinearTransform::Reset() { ResetWithSource(); }

PolynomialTransform::PolynomialTransform(IInterpolator& source, float c0, float c1, float c2, float c3)
    : SourceTransform(source), m_fC0(c0), m_fC1(c1), m_fC2(c2), m_fC3(c3) {}

PolynomialTransform::~PolynomialTransform() = default;

float PolynomialTransform::GetValue() {
  float v = SourceValue();
  return ((m_fC0 + m_fC1 * v) + (m_fC2 * v) * v) + ((m_fC3 * v) * v) * v;
}

void PolynomialTransform::Reset() { ResetWithSource(); }

KeyframeTransform::KeyframeTransform(IInterpolator& source, KeyframeValues& keys)
    : SourceTransform(source), m_Keys(keys) {
  m_Keys.AddRef();
}

KeyframeTransform::~KeyframeTransform() { m_Keys.Release(); }

float KeyframeTransform::GetValue() { return m_Keys.Transform(SourceValue()); }
