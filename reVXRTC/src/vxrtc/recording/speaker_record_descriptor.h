#ifndef VXRTC_RECORDING_SPEAKER_RECORD_DESCRIPTOR_H_
#define VXRTC_RECORDING_SPEAKER_RECORD_DESCRIPTOR_H_

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vx_utility/file.h"

namespace vxrtc {

// Summary of a whole speaker-record set; names are the JSON keys.
struct SpeakerRecordOverall {
  uint32_t record_session_count = 0;
  uint32_t contain_video = 0;
  uint32_t contain_desktop = 0;
  uint32_t audio_channel_count = 0;
};

// One start..stop of recording within a set.
struct SpeakerRecordSession {
  int64_t sessoin_start_timestamp_us = 0;
  int64_t sessoin_end_timestamp_us = 0;
  uint64_t session_video_frame_count = 0;
  uint64_t session_audio_frame_count = 0;
  uint32_t session_video_switch_count = 0;
};

void SpeakerRecordOverallToJson(const SpeakerRecordOverall& overall, Json::Value* object);
void SpeakerRecordSessionToJson(const SpeakerRecordSession& session, Json::Value* object);
// True and the member's value when it holds an integer that the type holds.
bool GetInt64FromJsonObject(const Json::Value& object, const char* key, int64_t* out);
bool GetUInt64FromJsonObject(const Json::Value& object, const char* key, uint64_t* out);

// Keeps the descriptor in memory while a set is recorded and rewrites the
// file (from offset 0, never truncated) on a start, a channel switch and
// every audio frame, and when finalised. Used from one thread.
class SpeakerRecordDescWriter {
 public:
  SpeakerRecordDescWriter() = default;
  ~SpeakerRecordDescWriter();
  SpeakerRecordDescWriter(const SpeakerRecordDescWriter&) = delete;
  SpeakerRecordDescWriter& operator=(const SpeakerRecordDescWriter&) = delete;

  bool Initialize(const std::string& path);
  bool Finalize();

  void SetAudioFormat(uint32_t channel_count, uint32_t sample_rate, uint32_t bits_per_sample);
  void OnRecordStart(int64_t timestamp_us);
  void OnRecordStop(int64_t timestamp_us);
  void OnVideoSwitch(bool is_desktop, int64_t timestamp_us);
  void OnRecordVideoFrame(int64_t timestamp_us);
  void OnRecordAudioFrame(int64_t timestamp_us);

  bool WriteToFile();

 private:
  // The open session, or null (logged) when the writer cannot take an event.
  SpeakerRecordSession* OpenSession();
  void Reset();

  bool is_initialized_ = false;
  SpeakerRecordOverall overall_;
  std::vector<SpeakerRecordSession> sessions_;
  bool session_open_ = false;  // the open session is sessions_.back()
  vx_utility::File file_;
};

// Loads and checks a finished descriptor.
class SpeakerRecordDescReader {
 public:
  bool Initialize(const std::string& path);
  bool Finalize();

  bool GetSpeakerRecordOverall(SpeakerRecordOverall* overall) const;
  bool GetSpeakerRecordSession(uint32_t index, SpeakerRecordSession* session) const;

 private:
  bool ReadFromFile(const std::string& path, Json::Value* root);
  bool ParseSpeakerRecordOverall(const Json::Value& root);
  bool ParseSpeakerRecrodSessions(const Json::Value& root);

  bool is_initialized_ = false;
  SpeakerRecordOverall overall_;
  std::vector<SpeakerRecordSession> sessions_;
};

}  // namespace vxrtc

#endif  // VXRTC_RECORDING_SPEAKER_RECORD_DESCRIPTOR_H_
