#include "vxrtc/media/audio/voice_activity_detector.h"

#include "vx_utility/logging.h"

namespace vxrtc {

namespace {

constexpr int32_t kMinLevel = -20;
constexpr int32_t kMaxLevel = 100;
constexpr int32_t kLoudStep = 10;
constexpr int32_t kQuietStep = 1;
constexpr uint8_t kVoiceThreshold = 30;
constexpr uint8_t kSilenceThreshold = 40;

int32_t Clamp(int32_t level) {
  if (level > kMaxLevel) return kMaxLevel;
  if (level < kMinLevel) return kMinLevel;
  return level;
}

// One frame's step: the new level is computed from one read and stored once,
// so a reader sees it as before or after the update, never in between.
void Step(std::atomic<int32_t>& level, uint8_t audio_level, uint8_t threshold) {
  const int32_t step = audio_level <= threshold ? kLoudStep : -kQuietStep;
  level.store(Clamp(level.load() + step));
}

}  // namespace

bool VoiceActivityDetector::Initialize() {
  level_.store(0);
  initialized_.store(true);
  return true;
}

bool VoiceActivityDetector::Finalize() {
  initialized_.store(false);
  level_.store(0);
  return true;
}

bool VoiceActivityDetector::DetermineVoiceActivity(uint8_t audio_level, uint32_t /*ssrc*/) {
  if (!initialized_.load()) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  Step(level_, audio_level, kVoiceThreshold);
  return true;
}

bool VoiceActivityDetector::IsVoiceActive() {
  if (!initialized_.load()) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  return level_.load() > 0;
}

void VoiceActivityDetector::AdjustVoiceActivityLevel() { level_.store(Clamp(level_.load())); }

bool SilentDetector::Initialize() {
  level_.store(0);
  initialized_.store(true);
  return true;
}

bool SilentDetector::Finalize() {
  initialized_.store(false);
  level_.store(0);
  return true;
}

bool SilentDetector::DetermineSilent(uint8_t audio_level) {
  if (!initialized_.load()) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  Step(level_, audio_level, kSilenceThreshold);
  return true;
}

void SilentDetector::AdjustVoiceSilentLevel() { level_.store(Clamp(level_.load())); }

}  // namespace vxrtc
