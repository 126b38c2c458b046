// Sizes and field offsets of the session records (x86-64). The meeting
// shell reads and writes the records field by field, so a change here is a
// change of the contract. The lists are pinned below at compile time; a test
// compares them with the layout Python's ctypes computes from the fields.
#ifndef DOVRA_SESSION_API_DOVRA_NETWORK_LAYOUT_H_
#define DOVRA_SESSION_API_DOVRA_NETWORK_LAYOUT_H_

#include <cstddef>

// SIZE(record, bytes)
#define DOVRA_RECORD_SIZES(SIZE) \
  SIZE(Dovra_ParticipantInfo, 1368) \
  SIZE(Dovra_ChatMessage, 768) \
  SIZE(Dovra_ChatMessageEx, 1560) \
  SIZE(Dovra_ChatMessage3, 2816) \
  SIZE(Dovra_ChatUserInfo, 1256) \
  SIZE(Dovra_VoiceActivity, 8) \
  SIZE(Dovra_ComboStructure, 32) \
  SIZE(Dovra_WebinarViewerInfo, 756) \
  SIZE(Dovra_BRListInfo, 266) \
  SIZE(Dovra_BRStatusInfo, 20) \
  SIZE(Dovra_WRUserInfo, 256) \
  SIZE(Dovra_RollCallFieldInfo, 256) \
  SIZE(Dovra_ForwardOptionInfo, 32) \
  SIZE(Dovra_QosQuality, 36) \
  SIZE(Dovra_ChatFileUploadInfo, 48) \
  SIZE(Dovra_EncodeParam, 28)

// FIELD(record, field, offset)
#define DOVRA_RECORD_FIELDS(FIELD) \
  FIELD(Dovra_ParticipantInfo, id, 0) \
  FIELD(Dovra_ParticipantInfo, nickname, 4) \
  FIELD(Dovra_ParticipantInfo, video_mute, 754) \
  FIELD(Dovra_ParticipantInfo, audio_mute, 755) \
  FIELD(Dovra_ParticipantInfo, volumne, 756) \
  FIELD(Dovra_ParticipantInfo, is_active, 760) \
  FIELD(Dovra_ParticipantInfo, vx_account, 761) \
  FIELD(Dovra_ParticipantInfo, is_forbid_record, 1261) \
  FIELD(Dovra_ParticipantInfo, encrypt_fingerprint, 1262) \
  FIELD(Dovra_ParticipantInfo, is_authenticate, 1327) \
  FIELD(Dovra_ParticipantInfo, connected_with_S, 1328) \
  FIELD(Dovra_ParticipantInfo, laser_pointer_idx, 1332) \
  FIELD(Dovra_ParticipantInfo, network_quality, 1336) \
  FIELD(Dovra_ParticipantInfo, join_time_stamp, 1352) \
  FIELD(Dovra_ParticipantInfo, state, 1360) \
  FIELD(Dovra_ParticipantInfo, platform, 1364) \
  FIELD(Dovra_ChatMessage, chat_Msg, 0) \
  FIELD(Dovra_ChatMessage, is_private, 752) \
  FIELD(Dovra_ChatMessage, user_id, 756) \
  FIELD(Dovra_ChatMessage, time_stamp, 760) \
  FIELD(Dovra_ChatMessageEx, msg_id, 0) \
  FIELD(Dovra_ChatMessageEx, chat_Msg, 4) \
  FIELD(Dovra_ChatMessageEx, is_private, 756) \
  FIELD(Dovra_ChatMessageEx, user_id, 760) \
  FIELD(Dovra_ChatMessageEx, time_stamp, 768) \
  FIELD(Dovra_ChatMessageEx, is_anonymous, 776) \
  FIELD(Dovra_ChatMessageEx, user_name, 780) \
  FIELD(Dovra_ChatMessageEx, like_count, 1532) \
  FIELD(Dovra_ChatMessageEx, reserved, 1536) \
  FIELD(Dovra_ChatMessage3, msg_id, 0) \
  FIELD(Dovra_ChatMessage3, type, 4) \
  FIELD(Dovra_ChatMessage3, chat_Msg, 8) \
  FIELD(Dovra_ChatMessage3, is_private, 2012) \
  FIELD(Dovra_ChatMessage3, user_id, 2016) \
  FIELD(Dovra_ChatMessage3, time_stamp, 2024) \
  FIELD(Dovra_ChatMessage3, is_anonymous, 2032) \
  FIELD(Dovra_ChatMessage3, user_name, 2036) \
  FIELD(Dovra_ChatMessage3, like_count, 2788) \
  FIELD(Dovra_ChatMessage3, reserved, 2792) \
  FIELD(Dovra_ChatUserInfo, user_id, 0) \
  FIELD(Dovra_ChatUserInfo, nickname, 4) \
  FIELD(Dovra_ChatUserInfo, vx_account, 754) \
  FIELD(Dovra_VoiceActivity, user_id, 0) \
  FIELD(Dovra_VoiceActivity, voice_active, 4) \
  FIELD(Dovra_ComboStructure, p_arg1, 0) \
  FIELD(Dovra_ComboStructure, p_arg2, 8) \
  FIELD(Dovra_ComboStructure, p_arg3, 16) \
  FIELD(Dovra_ComboStructure, p_arg4, 24) \
  FIELD(Dovra_WebinarViewerInfo, user_id, 0) \
  FIELD(Dovra_WebinarViewerInfo, corporate, 4) \
  FIELD(Dovra_WebinarViewerInfo, department, 254) \
  FIELD(Dovra_WebinarViewerInfo, title, 504) \
  FIELD(Dovra_BRListInfo, event_id, 0) \
  FIELD(Dovra_BRListInfo, title, 16) \
  FIELD(Dovra_BRStatusInfo, event_id, 0) \
  FIELD(Dovra_BRStatusInfo, participant_count, 16) \
  FIELD(Dovra_WRUserInfo, user_id, 0) \
  FIELD(Dovra_WRUserInfo, info, 4) \
  FIELD(Dovra_RollCallFieldInfo, field_name, 0) \
  FIELD(Dovra_RollCallFieldInfo, field_type, 252) \
  FIELD(Dovra_ForwardOptionInfo, src_user_id, 0) \
  FIELD(Dovra_ForwardOptionInfo, option_id, 4) \
  FIELD(Dovra_ForwardOptionInfo, operation, 8) \
  FIELD(Dovra_ForwardOptionInfo, flag, 12) \
  FIELD(Dovra_ForwardOptionInfo, option_value_count, 16) \
  FIELD(Dovra_ForwardOptionInfo, option_value_list, 24) \
  FIELD(Dovra_QosQuality, webcam_bitrate_kbps, 0) \
  FIELD(Dovra_QosQuality, webcam_framerate, 4) \
  FIELD(Dovra_QosQuality, webcam_width, 8) \
  FIELD(Dovra_QosQuality, webcam_height, 12) \
  FIELD(Dovra_QosQuality, desktop_bitrate_kbps, 16) \
  FIELD(Dovra_QosQuality, desktop_framerate, 20) \
  FIELD(Dovra_QosQuality, desktop_width, 24) \
  FIELD(Dovra_QosQuality, desktop_height, 28) \
  FIELD(Dovra_QosQuality, microphone_bitrate_kbps, 32) \
  FIELD(Dovra_ChatFileUploadInfo, file_upload_url_count, 0) \
  FIELD(Dovra_ChatFileUploadInfo, file_upload_url_list, 8) \
  FIELD(Dovra_ChatFileUploadInfo, thumb_upload_url_count, 16) \
  FIELD(Dovra_ChatFileUploadInfo, thumb_upload_url_list, 24) \
  FIELD(Dovra_ChatFileUploadInfo, expiry_string_length, 32) \
  FIELD(Dovra_ChatFileUploadInfo, expiry, 40) \
  FIELD(Dovra_EncodeParam, video_codec, 0) \
  FIELD(Dovra_EncodeParam, video_width, 4) \
  FIELD(Dovra_EncodeParam, video_height, 8) \
  FIELD(Dovra_EncodeParam, max_video_bitrate, 12) \
  FIELD(Dovra_EncodeParam, audio_codec, 16) \
  FIELD(Dovra_EncodeParam, sample_rate, 20) \
  FIELD(Dovra_EncodeParam, max_audio_bitrate, 24)

#define DOVRA_PIN_SIZE(record, bytes) static_assert(sizeof(record) == (bytes), #record " size");
#define DOVRA_PIN_FIELD(record, field, offset) \
  static_assert(offsetof(record, field) == (offset), #record "::" #field " offset");
DOVRA_RECORD_SIZES(DOVRA_PIN_SIZE)
DOVRA_RECORD_FIELDS(DOVRA_PIN_FIELD)
#undef DOVRA_PIN_SIZE
#undef DOVRA_PIN_FIELD

#endif  // DOVRA_SESSION_API_DOVRA_NETWORK_LAYOUT_H_
