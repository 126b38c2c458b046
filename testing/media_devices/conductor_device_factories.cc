/*
 * Hands out synthetic capturers, x264 encoders, an Opus microphone and WAV speakers through the
 * factory calls, and records the requests for tests to read back. Tests can have creation refused
 * to exercise failure paths. Released video objects are deleted at once, while released audio
 * objects stay owned here, so a closed speaker's frames can still be counted. A mutex in each
 * factory guards its lists, as calls and queries may come from different threads.
 */
#include "testing/media_devices/conductor_device_factories.h"

#include <chrono>

#include "testing/media_devices/synthetic_capturer.h"
#include "testing/media_devices/x264_encoder.h"

namespace vx_testing {

// Deletes what was never released. It takes no lock, so no other call may still be running.
DeviceVideoFactory::~DeviceVideoFactory() {
  for (vxrtc::VideoCapture* capture : capturers_) delete capture;
  for (vxrtc::VideoEncoder* encoder : encoders_) delete encoder;
}

bool DeviceVideoFactory::CreateVideoCapture(vxrtc::VideoCapture** out, const char*, VideoCapturerType type,
                                            const char* unique_name, void*, uint32_t, uint32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded before the refusal check, so names() also lists requests that failed; a null name is
  // kept as an empty string.
  names_.push_back(unique_name != nullptr ? unique_name : "");
  if (out == nullptr || refused_.count(type) != 0) return false;
  auto* capturer = new SyntheticCapturer();
  capturers_.insert(capturer);
  ++made_[type];
  *out = capturer;
  return true;
}

bool DeviceVideoFactory::ReleaseVideoCapture(vxrtc::VideoCapture* capture) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The pointer serves only as a key until it is found, so a foreign or already released capturer
  // returns false and is not touched.
  if (capturers_.erase(capture) == 0) return false;
  ++released_;
  delete capture;
  return true;
}

bool DeviceVideoFactory::CreateVideoEncoder(vxrtc::VideoEncoder** out, const char*, VideoEncoderType) {
  if (out == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto* encoder = new X264Encoder();
  encoders_.insert(encoder);
  *out = encoder;
  return true;
}

std::vector<vxrtc::VideoCodec> DeviceVideoFactory::encoder_settings() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<vxrtc::VideoCodec> settings;
  // The cast holds because CreateVideoEncoder inserts nothing but X264Encoder objects. Released
  // encoders are no longer in the set and give no entry.
  for (vxrtc::VideoEncoder* encoder : encoders_) settings.push_back(static_cast<X264Encoder*>(encoder)->settings());
  return settings;
}

bool DeviceVideoFactory::ReleaseVideoEncoder(vxrtc::VideoEncoder* encoder) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (encoders_.erase(encoder) == 0) return false;
  delete encoder;
  return true;
}

// Affects later requests only; capturers of this type already handed out keep working.
void DeviceVideoFactory::Refuse(VideoCapturerType type) {
  std::lock_guard<std::mutex> lock(mutex_);
  refused_.insert(type);
}

int DeviceVideoFactory::capturers_made(VideoCapturerType type) {
  std::lock_guard<std::mutex> lock(mutex_);
  return made_[type];
}

int DeviceVideoFactory::capturers_released() {
  std::lock_guard<std::mutex> lock(mutex_);
  return released_;
}

std::vector<std::string> DeviceVideoFactory::names() {
  std::lock_guard<std::mutex> lock(mutex_);
  return names_;
}

DeviceAudioFactory::~DeviceAudioFactory() {
  for (auto& speaker : speakers_) speaker->Close();
}

bool DeviceAudioFactory::CreateAudioCapturer(vxrtc::AudioCapturer** capturer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // One microphone may be out at a time; a second request fails until the first is released.
  if (capturer == nullptr || refuse_capturer || microphone_out_) return false;
  microphone_.reset(new OpusCapturer());
  microphone_out_ = true;
  *capturer = microphone_.get();
  return true;
}

bool DeviceAudioFactory::ReleaseAudioCapturer(vxrtc::AudioCapturer* capturer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (capturer == nullptr || capturer != microphone_.get()) return false;
  // Only the flag changes. The object lives on until the next successful create replaces it or the
  // factory goes away.
  microphone_out_ = false;
  return true;
}

bool DeviceAudioFactory::PumpMicrophone(const std::vector<int16_t>& pcm) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The flag is tested first, so nothing is pumped before a create or after a release.
  return microphone_out_ && microphone_->Pump(pcm);
}

bool DeviceAudioFactory::CreateAudioSpeaker(vxrtc::AudioSpeaker** speaker) {
  if (speaker == nullptr || refuse_speaker) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  speakers_.emplace_back(new WavSpeaker(WavSpeaker::Options()));
  *speaker = speakers_.back().get();
  ++speakers_made;
  return true;
}

bool DeviceAudioFactory::ReleaseAudioSpeaker(vxrtc::AudioSpeaker* speaker) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& own : speakers_) {
    if (own.get() == speaker) {
      // Closed but kept in the list, so the pointer stays valid and speaker_frames() still
      // includes it.
      own->Close();
      ++speakers_released;
      return true;
    }
  }
  return false;
}

bool DeviceAudioFactory::SetBackgroundAudio(vxrtc::AudioBackground kind, int32_t max_db, int32_t min_db) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Steady clock time has no calendar meaning; use it for intervals or against other readings of
  // that clock.
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  // Stored even when the call is about to report a refusal.
  backgrounds_.push_back({static_cast<int>(kind), max_db, min_db, now});
  return !refuse_background;
}

bool DeviceAudioFactory::UpdateSystemVolume(int32_t percent) {
  last_volume = percent;
  return true;
}

std::map<uint32_t, size_t> DeviceAudioFactory::speaker_frames() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::map<uint32_t, size_t> frames;
  // Speakers sharing a stream id are added up: 100 and 50 accepted frames on one stream give 150.
  for (auto& speaker : speakers_) frames[speaker->stream_id()] += speaker->accepted_frames();
  return frames;
}

std::vector<DeviceAudioFactory::Background> DeviceAudioFactory::backgrounds() {
  std::lock_guard<std::mutex> lock(mutex_);
  return backgrounds_;
}

}  // namespace vx_testing
