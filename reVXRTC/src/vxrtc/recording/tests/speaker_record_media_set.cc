/*
 * Makes a test video and a tone with ffmpeg, cuts both streams into frames and feeds them to the
 * set builder following a fixed script of two sessions. The frame positions are shared by all
 * script steps, so each step resumes where the last one stopped. Frames that are left out still
 * advance their position, which keeps the media in step with the recording clock.
 */
#include "vxrtc/recording/tests/speaker_record_media_set.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "vx_utility/tests/fs_test_support.h"
#include "vxrtc/media/video/h264/h264_common.h"
#include "vxrtc/recording/tests/speaker_record_set_builder.h"

namespace vxrtc {
namespace test {
namespace {

using Bytes = std::vector<uint8_t>;

// Access units of an Annex B stream, each starting at its delimiter.
std::vector<Bytes> SplitAccessUnits(const std::string& stream) {
  const auto* data = reinterpret_cast<const uint8_t*>(stream.data());
  std::vector<size_t> starts;
  for (const H264::NaluIndex& nalu : H264::FindNaluIndices(data, static_cast<uint32_t>(stream.size()))) {
    // Only delimiters mark a boundary, so the encoder has to emit them (aud=1 below); without them
    // the result is empty.
    if (H264::ParseNaluType(data[nalu.payload_offset]) == H264::kAud) starts.push_back(nalu.start_offset);
  }
  std::vector<Bytes> units;
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : stream.size();
    units.emplace_back(data + starts[i], data + end);
  }
  return units;
}

std::vector<Bytes> SplitAdtsFrames(const std::string& stream) {
  const auto* data = reinterpret_cast<const uint8_t*>(stream.data());
  std::vector<Bytes> frames;
  size_t offset = 0;
  // An ADTS header has at least 7 bytes and starts with 12 set bits.
  while (offset + 7 <= stream.size() && data[offset] == 0xFF && (data[offset + 1] & 0xF0) == 0xF0) {
    // The 13-bit length is spread over three bytes and includes the header: low bits 0, then 0x2E
    // and 0x7F give 368 + 3 = 371.
    const size_t length = ((data[offset + 3] & 0x03u) << 11) | (data[offset + 4] << 3) | (data[offset + 5] >> 5);
    // A length of 0 would keep the loop in place forever; a frame cut off by the end of the stream
    // is dropped.
    if (length < 7 || offset + length > stream.size()) break;
    frames.emplace_back(data + offset, data + offset + length);
    offset += length;
  }
  return frames;
}

bool Run(const std::string& command, std::string* error) {
  int status = 0;
  const std::string output = vx_utility::testing_support::RunCommand(command + " 2>&1", &status);
  if (status != 0) *error = command + " failed: " + output;
  return status == 0;
}

// Computed from the index rather than summed, so rounding does not build up: frame 1 is at 21333
// us, frame 3 at exactly 64000. The cast comes first to keep the product in 64 bits.
int64_t AudioTime(int k) { return static_cast<int64_t>(k) * 1024 * 1000000 / 48000; }
int64_t VideoTime(int i) { return static_cast<int64_t>(i) * 1000000 / SpeakerRecordMediaSet::kFrameRate; }

}  // namespace

bool WriteSpeakerRecordMediaSet(const std::string& folder, SpeakerRecordMediaSet* set, std::string* error) {
  using S = SpeakerRecordMediaSet;
  const std::string media = folder + "media/";
  ::mkdir(media.c_str(), 0700);
  set->video_stream = media + "camera.264";
  set->audio_stream = media + "mix.aac";
  const std::string seconds = std::to_string(S::kEndUs / 1000000);
  // A key frame every 2 s, each with its parameter sets, as a sender makes.
  if (!Run("ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=size=" + std::to_string(S::kWidth) + "x" +
               std::to_string(S::kHeight) + ":rate=" + std::to_string(S::kFrameRate) + " -t " + seconds +
               " -c:v libx264 -profile:v baseline -g 30 -x264-params aud=1:repeat-headers=1:scenecut=0 "
               "-f h264 " + set->video_stream, error) ||
      !Run("ffmpeg -nostdin -y -v error -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + seconds +
               " -ac 1 -c:a aac -b:a 64k -f adts " + set->audio_stream, error)) {
    return false;
  }
  const std::vector<Bytes> video = SplitAccessUnits(vx_utility::testing_support::ReadBytes(set->video_stream));
  const std::vector<Bytes> audio = SplitAdtsFrames(vx_utility::testing_support::ReadBytes(set->audio_stream));
  // 60 s at 15 frames per second need at least 900 access units.
  if (video.size() < static_cast<size_t>(S::kEndUs / 1000000 * S::kFrameRate) || audio.empty()) {
    *error = "ffmpeg made " + std::to_string(video.size()) + " access units and " +
             std::to_string(audio.size()) + " AAC frames";
    return false;
  }

  SpeakerRecordSetBuilder builder(folder);
  set->video_frames = 0;
  set->audio_frames = 0;
  size_t v = 0, a = 0;
  // Indices of late frames, kept until the clock reaches the end of the late stretch.
  std::vector<size_t> held_audio;
  // Records up to `until`, audio and video in time order; video only when
  // `with_video`.
  auto record_until = [&](int64_t until, bool with_video) {
    for (;;) {
      // A stream that has run out never comes next, so the other one can go on alone.
      const int64_t at_audio = a < audio.size() ? AudioTime(static_cast<int>(a)) : INT64_MAX;
      const int64_t at_video = v < video.size() ? VideoTime(static_cast<int>(v)) : INT64_MAX;
      if (at_audio >= until && at_video >= until) return;
      // Runs before the first item at or after 14 s is written, so the held frames, all stamped 14
      // s, go in ahead of it and the times stay in order.
      if (!held_audio.empty() && std::min(at_audio, at_video) >= S::kLateAudioEndUs) {
        for (size_t held : held_audio) builder.Audio(S::kLateAudioEndUs, audio[held]);
        held_audio.clear();
      }
      const bool lost = set->audio_faults && at_audio >= S::kLostAudioStartUs && at_audio < S::kLostAudioEndUs;
      const bool late = set->audio_faults && at_audio >= S::kLateAudioStartUs && at_audio < S::kLateAudioEndUs;
      // A fault applies only when the audio frame is next in time; an earlier video frame is
      // written first.
      if (at_audio <= at_video && (lost || late)) {
        if (late) {
          held_audio.push_back(a);
          // Late frames end up in the set and are counted; lost ones are not.
          ++set->audio_frames;
        }
        ++a;
        continue;
      }
      // On equal times audio goes first.
      if (at_video < at_audio) {
        if (with_video) {
          builder.Video(at_video, video[v]);
          ++set->video_frames;
        }
        // Also advances when the frame is not recorded, so the camera returns with the picture of
        // that moment, not with the one it left off at.
        ++v;
      } else {
        builder.Audio(at_audio, audio[a]);
        ++set->audio_frames;
        ++a;
      }
    }
  };
  auto camera = [&](int64_t at) {
    builder.NewChannel(at, 2);
    builder.Attributes(at, 0, S::kWidth, S::kHeight);
  };
  builder.Start(0);
  camera(0);
  record_until(S::kNoVideoStartUs, true);
  builder.NewChannel(S::kNoVideoStartUs, 0);
  record_until(S::kNoVideoEndUs, false);
  // Frame 450 is due at 30 s and frame 600 at 40 s. Both are multiples of the key frame interval
  // of 30, so each new camera channel begins with a key frame.
  camera(S::kNoVideoEndUs);
  record_until(S::kSecondSessionUs, true);
  builder.Stop(S::kSecondSessionUs);
  builder.Start(S::kSecondSessionUs);
  // The second session announces its camera again, although nothing about the picture has changed.
  camera(S::kSecondSessionUs);
  record_until(S::kEndUs, true);
  builder.Stop(S::kEndUs);
  builder.Finish();
  return true;
}

}  // namespace test
}  // namespace vxrtc
