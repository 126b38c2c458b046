#include <gtest/gtest.h>

#include <vector>

#include "testing/support/vtable_slot.h"
#include "zorvik/capture/audio_capturer.h"
#include "zorvik/capture/audio_source_override.h"

namespace zorvik {
namespace {

TEST(AudioSourceTest, CapturerSlotOrder) {
  EXPECT_EQ(0, VtableSlot(&IAudioCapturer::StartAudioCapture));
  EXPECT_EQ(3, VtableSlot(&IAudioCapturer::StopAudioCapture));
  EXPECT_EQ(5, VtableSlot(&IAudioCapturer::GetVolumeLevel));
  EXPECT_EQ(7, VtableSlot(&IAudioCapturer::CaptureAudio));
  EXPECT_EQ(8, VtableSlot(&IAudioCapturer::GetAudioParam));
  EXPECT_EQ(13, VtableSlot(&IAudioCapturer::Close));
  EXPECT_EQ(14, VtableSlot(&IAudioCapturer::SetCallback));
  EXPECT_EQ(17, VtableSlot(&IAudioCapturer::SwitchSpk));
  EXPECT_EQ(21, VtableSlot(&IAudioCapturer::GetLastOutPTS));
  EXPECT_EQ(22, VtableSlot(&IAudioCapturer::IsMicrophoneEffectOn));
  EXPECT_EQ(25, VtableSlot(&IAudioCapturer::GetEchoDump));
}

struct Seen {
  EAudSource source = EAudSource_Any;
  bool byId = false;
  int calls = 0;
  std::vector<EAudSource> sources;
};

IAudioCapturer* Record(void* context, EAudSource source, const wchar_t*, bool byId) {
  auto* seen = static_cast<Seen*>(context);
  seen->source = source;
  seen->byId = byId;
  ++seen->calls;
  seen->sources.push_back(source);
  return nullptr;
}

TEST(AudioSourceTest, FactoriesFindNoDeviceAndMixedByIdBecomesPlain) {
  wchar_t name[] = L"*";
  EXPECT_EQ(nullptr, CreateAudioCap(EAudSource_Mixed, name));
  EXPECT_EQ(nullptr, CreateAudioCapWithID(EAudSource_Microphone, name));
  EXPECT_FALSE(IsYornAudioDeviceReady());

  Seen seen;
  SetAudioSourceOverride(Record, &seen);
  CreateAudioCapWithID(EAudSource_Mixed, name);
  EXPECT_EQ(EAudSource_Any, seen.source);
  EXPECT_TRUE(seen.byId);
  // A mixed source is asked for first; the mixer then asks for its
  // microphone, finds none and a plain capturer is tried.
  CreateAudioCap(EAudSource_Mixed, name);
  EXPECT_EQ((std::vector<EAudSource>{EAudSource_Any, EAudSource_Mixed, EAudSource_Microphone}), seen.sources);
  EXPECT_FALSE(seen.byId);
  SetAudioSourceOverride(nullptr, nullptr);
  CreateAudioCap(EAudSource_Mixed, name);
  EXPECT_EQ(3, seen.calls);
}

}  // namespace
}  // namespace zorvik
