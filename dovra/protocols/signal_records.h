// Records of the signalling client that the session controller reads.
#ifndef DOVRA_PROTOCOLS_SIGNAL_RECORDS_H_
#define DOVRA_PROTOCOLS_SIGNAL_RECORDS_H_

#include <cstdint>
#include <list>
#include <string>
#include <vector>

// One participant; copied whole by value to the controller.
struct UserInfo {
  int32_t user_id;
  char user_name[750];
  char vx_account[500];
  bool video_mute;
  bool audio_mute;
  bool no_desktop;
  bool is_recording;
  bool is_forbid_record;
  bool connected_with_S;
  bool laser_enabled;
  bool whiteboard_enabled;
  bool undo_enabled;
  int32_t state;  // 2: in the meeting
  unsigned char identity_key[44];
  unsigned char pre_key[44];
  int32_t laser_pointer_idx;
  uint8_t network_quality[3];
  uint64_t join_time_stamp;
  int32_t platform;
};

typedef std::list<UserInfo> UserInfoList_t;

// One chat user as the server lists it: a few bytes on the wire, so kept
// compact rather than as a whole UserInfo.
struct ChatUser {
  int32_t user_id = 0;
  std::string user_name;
  std::string vx_account;
};

// One third-generation chat message.
struct ChatMsgs3 {
  int32_t msg_id;
  int32_t type;
  int32_t user_id;
  uint64_t time_stamp;
  int32_t msg_length;
  char chat_Msg[2001];
  bool is_anonymous;
  int32_t is_private;
  int32_t is_encrypted;
  int32_t name_length;
  char user_name[750];
  int32_t like_count;
};

// One second-generation chat history entry.
struct ChatMsgsEx {
  int32_t msg_id;
  char chat_Msg[800];
  uint32_t cipher_length;
  int32_t user_id;
  uint64_t time_stamp;
  bool is_anonymous;
  char user_name[751];
  int32_t like_count;
};

// First-generation chat record: no incoming message fills its list.
struct ChatMsgs {
  int32_t msg_id;
  int32_t user_id;
  uint64_t time_stamp;
};

// The answer to a file-upload request.
struct FileUploadInfo {
  std::vector<std::string> file_upload_urls;
  std::vector<std::string> thumb_upload_urls;
  std::string expiry;
};

// One row of the display-mode answer's encode table, in message order.
struct DesktopEncodeTable {
  int32_t values[5];
};

#endif  // DOVRA_PROTOCOLS_SIGNAL_RECORDS_H_
