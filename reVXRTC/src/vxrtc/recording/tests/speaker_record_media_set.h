// A speaker-record set of real media: 60 s of H.264 and AAC made with ffmpeg,
// laid out as the recorder does, with a stretch without video.
#ifndef VXRTC_RECORDING_TESTS_SPEAKER_RECORD_MEDIA_SET_H_
#define VXRTC_RECORDING_TESTS_SPEAKER_RECORD_MEDIA_SET_H_

#include <cstdint>
#include <string>

namespace vxrtc {
namespace test {

struct SpeakerRecordMediaSet {
  // Set by the caller: the audio of 5-8 s never reaches the recorder, and
  // that of 12-14 s reaches it only at 14 s, as under a heavy load.
  bool audio_faults = false;
  static constexpr int64_t kLostAudioStartUs = 5000000;
  static constexpr int64_t kLostAudioEndUs = 8000000;
  static constexpr int64_t kLateAudioStartUs = 12000000;
  static constexpr int64_t kLateAudioEndUs = 14000000;

  std::string video_stream;  // the whole camera stream, Annex B
  std::string audio_stream;  // the whole ADTS stream
  int video_frames = 0;      // recorded into the set
  int audio_frames = 0;
  // Session 1: camera 0-20 s, no video 20-30 s, camera 30-40 s; session 2:
  // camera 40-60 s. Times on the recording clock.
  static constexpr int64_t kNoVideoStartUs = 20000000;
  static constexpr int64_t kNoVideoEndUs = 30000000;
  static constexpr int64_t kSecondSessionUs = 40000000;
  static constexpr int64_t kEndUs = 60000000;
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 240;
  static constexpr int kFrameRate = 15;
};

// Makes the media in `folder` + "media/" and the set in `folder` (which ends
// with a separator). False with `error` set when ffmpeg or a file fails.
bool WriteSpeakerRecordMediaSet(const std::string& folder, SpeakerRecordMediaSet* set, std::string* error);

}  // namespace test
}  // namespace vxrtc

#endif  // VXRTC_RECORDING_TESTS_SPEAKER_RECORD_MEDIA_SET_H_
