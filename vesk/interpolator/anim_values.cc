#include "vesk/interpolator/anim_values.h"

#include <cmath>

BinaryAnimValue::BinaryAnimValue(InterpolatorBase* left, InterpolatorBase* right)
    : m_pLeft(left), m_pRight(right) {
  if (m_pLeft) m_pLeft->AddRef();
  if (m_pRight) m_pRight->AddRef();
}

BinaryAnimValue::~BinaryAnimValue() {
  if (m_pLeft) m_pLeft->Release();
  if (m_pRight) m_pRight->Release();
  m_pLeft = nullptr;
  m_pRight = nullptr;
}

bool BinaryAnimValue::CalValue(unsigned long ms, bool animate) {
  bool changed = false;
  if (m_pLeft && m_pLeft->CalValue(ms, animate)) changed = true;
  if (m_pRight && m_pRight->CalValue(ms, animate)) changed = true;
  return changed;
}

float BinaryAnimValue::GetValue() {
  float acc = Identity();
  if (m_pLeft) acc = CombineLeft(acc, m_pLeft->GetValue());
  if (m_pRight) acc = CombineRight(acc, m_pRight->GetValue());
  return acc;
}

void BinaryAnimValue::OnActived(unsigned long ms) {
  if (m_pLeft) m_pLeft->OnActived(ms);
  if (m_pRight) m_pRight->OnActived(ms);
}

void BinaryAnimValue::Stop() {
  if (m_pLeft) m_pLeft->Stop();
  if (m_pRight) m_pRight->Stop();
}

void BinaryAnimValue::Start() {
  if (m_pLeft) m_pLeft->Start();
  if (m_pRight) m_pRight->Start();
}

void BinaryAnimValue::Pause() {
  if (m_pLeft) m_pLeft->Pause();
  if (m_pRight) m_pRight->Pause();
}

bool BinaryAnimValue::IsStable() {
  bool stable = true;
  if (m_pLeft && !m_pLeft->IsStable()) stable = false;
  if (m_pRight && !m_pRight->IsStable()) stable = false;
  return stable;
}

void BinaryAnimValue::Reset() {
  if (m_pLeft) m_pLeft->Reset();
  if (m_pRight) m_pRight->Reset();
  Ready();
}

AddAnimValue::AddAnimValue(InterpolatorBase* left, InterpolatorBase* right) : BinaryAnimValue(left, right) {}
AddAnimValue::~AddAnimValue() = default;
float AddAnimValue::Identity() const { return 0; }
float AddAnimValue::CombineLeft(float, float left) const { return left + 0; }
float AddAnimValue::CombineRight(float acc, float right) const { return right + acc; }

SubAnimValue::SubAnimValue(InterpolatorBase* left, InterpolatorBase* right) : BinaryAnimValue(left, right) {}
SubAnimValue::~SubAnimValue() = default;
float SubAnimValue::Identity() const { return 0; }
float SubAnimValue::CombineLeft(float, float left) const { return left + 0; }
float SubAnimValue::CombineRight(float acc, float right) const { return acc - right; }

MulAnimValue::MulAnimValue(InterpolatorBase* left, InterpolatorBase* right) : BinaryAnimValue(left, right) {}
MulAnimValue::~MulAnimValue() = default;
float MulAnimValue::Identity() const { return 1; }
float MulAnimValue::CombineLeft(float, float left) const { return left * 1; }
float MulAnimValue::CombineRight(float acc, float right) const { return right * acc; }

DivAnimValue::DivAnimValue(InterpolatorBase* left, InterpolatorBase* right) : BinaryAnimValue(left, right) {}
DivAnimValue::~DivAnimValue() = default;
float DivAnimValue::Identity() const { return 0; }
float DivAnimValue::CombineLeft(float, float left) const { return left + 0; }
float DivAnimValue::CombineRight(float acc, float right) const { return acc / right; }

ModAnimValue::ModAnimValue(InterpolatorBase* left, InterpolatorBase* right) : BinaryAnimValue(left, right) {}
ModAnimValue::~ModAnimValue() = default;
float ModAnimValue::Identity() const { return 0; }
float ModAnimValue::CombineLeft(float, float left) const { return left + 0; }
float ModAnimValue::CombineRight(float acc, float right) const {
  float r = std::fmod(acc, right);
  if ((r < 0 && right > 0) || (r > 0 && right < 0)) return r + right;
  return r;
}
