#include "vesk/interpolator/simple_interpolators.h"

#include <cmath>
#include <cstdlib>

SinInterpolator::SinInterpolator(float seconds, float phaseFrom, float phaseTo, bool loop)
    : m_bLoop(loop), m_fPhaseFrom(phaseFrom), m_fPhaseTo(phaseTo) {
  m_tDuration = vesk_interpolator::MsFromSeconds(seconds);
}

SinInterpolator::~SinInterpolator() = default;

bool SinInterpolator::CalValue(unsigned long ms, bool animate) {
  if (!animate) {
    m_bConst = true;
    m_fValue = 0;
    return true;
  }
  if (!BeginEvaluation(ms)) return false;
  if (m_tStart > ms) return false;
  if (m_bConst) return true;
  float p = Progress(ms);
  // A run of no length ends at once, looping or not.
  if ((!m_bLoop && p >= 1) || m_tDuration == 0) {
    m_bConst = true;
    m_fValue = 0;
    return true;
  }
  float f = std::fmod(p, 1.0f);
  m_fValue = std::sin(6.2831855f * (m_fPhaseFrom + f * (m_fPhaseTo - m_fPhaseFrom)));
  return true;
}

RandomInterpolator::RandomInterpolator() = default;

RandomInterpolator::~RandomInterpolator() = default;

bool RandomInterpolator::CalValue(unsigned long, bool) {
  if (m_bConst) return true;
  float r;
  do {
    r = static_cast<float>(std::rand() / 2147483648.0);
  } while (r == m_fValue);
  m_fValue = r;
  return true;
}

// Locked like the base ones, as the render thread reads the flag; no time
// is saved.
void RandomInterpolator::Stop() {
  IPAutoLock lock;
  m_bConst = true;
}

void RandomInterpolator::Start() {
  IPAutoLock lock;
  m_bConst = false;
}

void RandomInterpolator::Pause() { Stop(); }

NullInterpolator::NullInterpolator() = default;

NullInterpolator::~NullInterpolator() = default;

bool NullInterpolator::CalValue(unsigned long, bool) { return true; }

bool NullInterpolator::IsStable() { return true; }

void NullInterpolator::Stop() {}

void NullInterpolator::Start() {}

void NullInterpolator::Pause() {}

void NullInterpolator::SetValue(float value) {
  {
    // Under the lock: the render thread reads the value under it.
    IPAutoLock lock;
    m_fValue = value;
  }
  WakeRenderers();
}

EndlessInterpolator::EndlessInterpolator() = default;

EndlessInterpolator::~EndlessInterpolator() = default;

bool EndlessInterpolator::CalValue(unsigned long, bool) {
  m_fValue = static_cast<float>(static_cast<double>(m_fValue) + 1.0);
  return true;
}

bool EndlessInterpolator::IsStable() { return false; }

MovieInterpolator::MovieInterpolator(vesk::IAllocator* sink) : m_pAllocator(sink) {
  if (m_pAllocator) m_pAllocator->AddRef();
}

MovieInterpolator::~MovieInterpolator() {
  if (m_pAllocator) m_pAllocator->Release();
}

bool MovieInterpolator::CalValue(unsigned long, bool) {
  if (!m_pAllocator) return false;
  uint32_t layout = static_cast<uint32_t>(m_pAllocator->GetInputLayout());
  int frame = m_pAllocator->GetFrameNumber();
  m_fValue = layout == 0 ? static_cast<float>(frame) : static_cast<float>(frame) + 1.0f / static_cast<float>(layout);
  return true;
}

bool MovieInterpolator::IsStable() {
  if (!m_pAllocator) return true;
  if (m_pAllocator->GetStatus() == 2) return false;
  int frame = m_pAllocator->GetFrameNumber();
  if (frame != m_nFrameNumber) {
    m_nFrameNumber = frame;
    return false;
  }
  return true;
}

void MovieInterpolator::Stop() {}

void MovieInterpolator::Start() {}

void MovieInterpolator::Pause() {}

CallbackBufferInterpolator::CallbackBufferInterpolator(ICallbackBuffer* buffer) : m_pBuffer(buffer) {
  if (m_pBuffer) m_pBuffer->AddRef();
}

CallbackBufferInterpolator::~CallbackBufferInterpolator() {
  if (m_pBuffer) m_pBuffer->Release();
}

bool CallbackBufferInterpolator::CalValue(unsigned long, bool) {
  if (!m_pBuffer) return false;
  if (m_pBuffer->HasNewContent()) m_fValue += 1;
  return true;
}

void CallbackBufferInterpolator::Stop() {}

void CallbackBufferInterpolator::Start() {}

void CallbackBufferInterpolator::Pause() {}
