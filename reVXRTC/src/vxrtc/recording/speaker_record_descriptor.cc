#include "vxrtc/recording/speaker_record_descriptor.h"

#include <vector>

#include "vx_utility/fileutils.h"
#include "vx_utility/json/json_utils.h"
#include "vx_utility/logging.h"

namespace vxrtc {

namespace {

const char kOverallKey[] = "speaker_record_overall";
const char kSessionKey[] = "speaker_record_session";

const char kRecordSessionCount[] = "record_session_count";
const char kContainVideo[] = "contain_video";
const char kContainDesktop[] = "contain_desktop";
const char kAudioChannelCount[] = "audio_channel_count";

const char kSessionStart[] = "sessoin_start_timestamp_us";
const char kSessionEnd[] = "sessoin_end_timestamp_us";
const char kVideoFrameCount[] = "session_video_frame_count";
const char kAudioFrameCount[] = "session_audio_frame_count";
const char kVideoSwitchCount[] = "session_video_switch_count";

bool GetUInt32(const Json::Value& object, const char* key, uint32_t* out) {
  unsigned int value = 0;
  if (!vx_utility::GetUIntFromJsonObject(object, key, &value)) {
    VX_LOG(LS_ERROR) << "failed to get " << key;
    return false;
  }
  *out = value;
  return true;
}

bool ParseSpeakerRecrodSession(const Json::Value& object, SpeakerRecordSession* session) {
  if (!GetInt64FromJsonObject(object, kSessionStart, &session->sessoin_start_timestamp_us)) {
    VX_LOG(LS_ERROR) << "failed to get " << kSessionStart;
    return false;
  }
  if (!GetInt64FromJsonObject(object, kSessionEnd, &session->sessoin_end_timestamp_us)) {
    VX_LOG(LS_ERROR) << "failed to get " << kSessionEnd;
    return false;
  }
  if (!GetUInt64FromJsonObject(object, kVideoFrameCount, &session->session_video_frame_count)) {
    VX_LOG(LS_ERROR) << "failed to get " << kVideoFrameCount;
    return false;
  }
  if (!GetUInt64FromJsonObject(object, kAudioFrameCount, &session->session_audio_frame_count)) {
    VX_LOG(LS_ERROR) << "failed to get " << kAudioFrameCount;
    return false;
  }
  return GetUInt32(object, kVideoSwitchCount, &session->session_video_switch_count);
}

}  // namespace

void SpeakerRecordOverallToJson(const SpeakerRecordOverall& overall, Json::Value* object) {
  (*object)[kRecordSessionCount] = Json::Value(Json::UInt(overall.record_session_count));
  (*object)[kContainVideo] = Json::Value(Json::UInt(overall.contain_video));
  (*object)[kContainDesktop] = Json::Value(Json::UInt(overall.contain_desktop));
  (*object)[kAudioChannelCount] = Json::Value(Json::UInt(overall.audio_channel_count));
}

void SpeakerRecordSessionToJson(const SpeakerRecordSession& session, Json::Value* object) {
  (*object)[kSessionStart] = Json::Value(Json::Int64(session.sessoin_start_timestamp_us));
  (*object)[kSessionEnd] = Json::Value(Json::Int64(session.sessoin_end_timestamp_us));
  (*object)[kVideoFrameCount] = Json::Value(Json::UInt64(session.session_video_frame_count));
  (*object)[kAudioFrameCount] = Json::Value(Json::UInt64(session.session_audio_frame_count));
  (*object)[kVideoSwitchCount] = Json::Value(Json::UInt(session.session_video_switch_count));
}

bool GetInt64FromJsonObject(const Json::Value& object, const char* key, int64_t* out) {
  if (!object.isObject() || !object.isMember(key)) return false;
  const Json::Value& value = object[key];
  if (!value.isInt64()) return false;
  *out = value.asInt64();
  return true;
}

bool GetUInt64FromJsonObject(const Json::Value& object, const char* key, uint64_t* out) {
  if (!object.isObject() || !object.isMember(key)) return false;
  const Json::Value& value = object[key];
  if (!value.isUInt64()) return false;
  *out = value.asUInt64();
  return true;
}

SpeakerRecordDescWriter::~SpeakerRecordDescWriter() { Finalize(); }

bool SpeakerRecordDescWriter::Initialize(const std::string& path) {
  if (is_initialized_) WriteToFile();
  Reset();
  file_.Close();
  is_initialized_ = false;
  file_ = vx_utility::File::Create(path);
  if (!file_.IsOpen()) {
    VX_LOG(LS_ERROR) << "failed to open file";
    return false;
  }
  is_initialized_ = true;
  return true;
}

bool SpeakerRecordDescWriter::Finalize() {
  if (is_initialized_) WriteToFile();
  Reset();
  file_.Close();
  is_initialized_ = false;
  return true;
}

void SpeakerRecordDescWriter::Reset() {
  overall_ = SpeakerRecordOverall();
  sessions_.clear();
  session_open_ = false;
}

SpeakerRecordSession* SpeakerRecordDescWriter::OpenSession() {
  if (!is_initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return nullptr;
  }
  if (!session_open_) {
    VX_LOG(LS_ERROR) << "no aviable session";
    return nullptr;
  }
  return &sessions_.back();
}

void SpeakerRecordDescWriter::SetAudioFormat(uint32_t channel_count, uint32_t, uint32_t) {
  if (!is_initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return;
  }
  overall_.audio_channel_count = channel_count;
}

void SpeakerRecordDescWriter::OnRecordStart(int64_t timestamp_us) {
  if (!is_initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return;
  }
  if (session_open_) sessions_.back().sessoin_end_timestamp_us = timestamp_us;
  ++overall_.record_session_count;
  SpeakerRecordSession session;
  session.sessoin_start_timestamp_us = timestamp_us;
  session.sessoin_end_timestamp_us = timestamp_us;
  sessions_.push_back(session);
  session_open_ = true;
  WriteToFile();
}

void SpeakerRecordDescWriter::OnRecordStop(int64_t timestamp_us) {
  SpeakerRecordSession* session = OpenSession();
  if (!session) return;
  session->sessoin_end_timestamp_us = timestamp_us;
  session_open_ = false;
}

void SpeakerRecordDescWriter::OnVideoSwitch(bool is_desktop, int64_t timestamp_us) {
  SpeakerRecordSession* session = OpenSession();
  if (!session) return;
  if (is_desktop) overall_.contain_desktop = 1;
  ++session->session_video_switch_count;
  session->sessoin_end_timestamp_us = timestamp_us;
  WriteToFile();
}

void SpeakerRecordDescWriter::OnRecordVideoFrame(int64_t timestamp_us) {
  SpeakerRecordSession* session = OpenSession();
  if (!session) return;
  overall_.contain_video = 1;
  ++session->session_video_frame_count;
  session->sessoin_end_timestamp_us = timestamp_us;
}

void SpeakerRecordDescWriter::OnRecordAudioFrame(int64_t timestamp_us) {
  SpeakerRecordSession* session = OpenSession();
  if (!session) return;
  ++session->session_audio_frame_count;
  session->sessoin_end_timestamp_us = timestamp_us;
  WriteToFile();
}

bool SpeakerRecordDescWriter::WriteToFile() {
  Json::Value root;
  Json::Value overall;
  SpeakerRecordOverallToJson(overall_, &overall);
  root[kOverallKey] = overall;
  Json::Value sessions;  // null until the first session is appended
  for (const SpeakerRecordSession& session : sessions_) {
    Json::Value object;
    SpeakerRecordSessionToJson(session, &object);
    sessions.append(object);
  }
  root[kSessionKey] = sessions;
  // The classic styled form (three-space indents), which the set's readers
  // were written against.
  const std::string text = Json::StyledWriter().write(root);
  file_.Seek(0);
  if (file_.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()) != text.size()) {
    VX_LOG(LS_ERROR) << "failed to write data";
    return false;
  }
  return true;
}

bool SpeakerRecordDescReader::Initialize(const std::string& path) {
  is_initialized_ = false;
  sessions_.clear();
  overall_ = SpeakerRecordOverall();
  Json::Value root;
  if (!ReadFromFile(path, &root)) {
    VX_LOG(LS_ERROR) << "failed in ReadFromFile";
    return false;
  }
  if (!ParseSpeakerRecordOverall(root)) {
    VX_LOG(LS_ERROR) << "failed in ParseSpeakerRecordOverall";
    return false;
  }
  if (!ParseSpeakerRecrodSessions(root)) {
    VX_LOG(LS_ERROR) << "failed in ParseSpeakerRecrodSessions";
    return false;
  }
  is_initialized_ = true;
  return true;
}

bool SpeakerRecordDescReader::Finalize() {
  is_initialized_ = false;
  overall_ = SpeakerRecordOverall();
  sessions_.clear();
  return true;
}

bool SpeakerRecordDescReader::GetSpeakerRecordOverall(SpeakerRecordOverall* overall) const {
  if (!is_initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  *overall = overall_;
  return true;
}

bool SpeakerRecordDescReader::GetSpeakerRecordSession(uint32_t index, SpeakerRecordSession* session) const {
  if (!is_initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  if (index >= sessions_.size()) {
    VX_LOGF(LS_ERROR, "invalid index = %u", index);
    return false;
  }
  *session = sessions_[index];
  return true;
}

bool SpeakerRecordDescReader::ReadFromFile(const std::string& path, Json::Value* root) {
  const size_t size = vx_utility::GetFileSize(path);
  if (size == 0) {
    VX_LOG(LS_ERROR) << "file size is not valid";
    return false;
  }
  vx_utility::File input_file = vx_utility::File::Open(path);
  if (!input_file.IsOpen()) {
    VX_LOG(LS_ERROR) << "failed to open file";
    return false;
  }
  std::vector<char> text(size + 1, '\0');
  if (input_file.Read(reinterpret_cast<uint8_t*>(text.data()), size) != size) {
    VX_LOG(LS_ERROR) << "falied in input_file.Read";
    return false;
  }
  // Only the first JSON value counts: a shorter rewrite leaves the tail of
  // an earlier, longer document behind it.
  const bool parsed = vx_utility::ParseJson(text.data(), text.data() + size, root);
  if (!parsed) {
    VX_LOG(LS_ERROR) << "failed in reader.parse";
    return false;
  }
  return true;
}

bool SpeakerRecordDescReader::ParseSpeakerRecordOverall(const Json::Value& root) {
  Json::Value overall;
  if (!vx_utility::GetValueFromJsonObject(root, kOverallKey, &overall)) {
    VX_LOG(LS_ERROR) << "failed to get " << kOverallKey;
    return false;
  }
  return GetUInt32(overall, kRecordSessionCount, &overall_.record_session_count) &&
         GetUInt32(overall, kContainVideo, &overall_.contain_video) &&
         GetUInt32(overall, kContainDesktop, &overall_.contain_desktop) &&
         GetUInt32(overall, kAudioChannelCount, &overall_.audio_channel_count);
}

bool SpeakerRecordDescReader::ParseSpeakerRecrodSessions(const Json::Value& root) {
  Json::Value sessions_value;
  if (!vx_utility::GetValueFromJsonObject(root, kSessionKey, &sessions_value)) {
    VX_LOG(LS_ERROR) << "failed to get " << kSessionKey;
    return false;
  }
  if (!sessions_value.isArray()) {
    VX_LOG(LS_ERROR) << "sessions_value is not a array";
    return false;
  }
  // The count comes from the file: nothing is sized from it until the array
  // it describes is known to hold that many entries.
  if (sessions_value.size() != overall_.record_session_count) {
    VX_LOGF(LS_ERROR, "sessions_value = %u is not expected(%u)", sessions_value.size(),
            overall_.record_session_count);
    return false;
  }
  sessions_.assign(overall_.record_session_count, SpeakerRecordSession());
  for (Json::ArrayIndex i = 0; i < sessions_value.size(); ++i) {
    if (!ParseSpeakerRecrodSession(sessions_value[i], &sessions_[i])) {
      VX_LOG(LS_ERROR) << "failed in ParseSpeakerRecrodSession";
      return false;
    }
  }
  return true;
}

}  // namespace vxrtc
