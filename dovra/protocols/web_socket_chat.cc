// Chat, room, waiting-room, roll-call, forwarded-option and file-upload
// messages of the M server.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "dovra/protocols/signal_reader.h"
#include "dovra/protocols/web_socket_handler.h"
#include "dovra/session/log_output.h"

namespace {

constexpr int32_t kMaxChatText = 750;
constexpr int32_t kMaxChatText3 = 2000;
constexpr int32_t kUserNameLimit = 749;
constexpr int32_t kMaxAccount = 499;
constexpr size_t kMaxRoomEvent = 15;
constexpr size_t kMaxRoomTitle = 249;
constexpr size_t kMaxHostName = 749;

// Third-generation message bytes: text is terminated, ciphertext not.
void CopyMessage3(ChatMsgs3& record, const unsigned char* bytes) {
  memset(record.chat_Msg, 0, sizeof(record.chat_Msg));
  if (!bytes || record.msg_length < 1 || record.msg_length > kMaxChatText3) return;
  memcpy(record.chat_Msg, bytes, static_cast<size_t>(record.msg_length));
}

void CopyName3(ChatMsgs3& record, const unsigned char* bytes, int32_t length) {
  if (bytes && length >= 1 && length <= kUserNameLimit) {
    record.name_length = length;
    CopyBounded(record.user_name, sizeof(record.user_name), bytes, length, kUserNameLimit);
  } else {
    record.name_length = 0;
    memset(record.user_name, 0, sizeof(record.user_name));
  }
}

bool Fail(const char* line) {
  printlogger("%s", line);
  return false;
}

bool InRange(const std::string& text, size_t max) { return !text.empty() && text.size() <= max; }

}  // namespace

bool CWebSocketHandler::GetChatUserInfoList(UserInfoList_t* out) {
  if (!out) return false;
  out->clear();
  for (const ChatUser& chat_user : ChatUserInfoList) {
    out->emplace_back();
    UserInfo& user = out->back();
    memset(&user, 0, sizeof(user));
    user.user_id = chat_user.user_id;
    memcpy(user.user_name, chat_user.user_name.data(), std::min(chat_user.user_name.size(), sizeof(user.user_name) - 1));
    memcpy(user.vx_account, chat_user.vx_account.data(),
           std::min(chat_user.vx_account.size(), sizeof(user.vx_account) - 1));
  }
  return true;
}

void CWebSocketHandler::GetChatUsers(std::vector<ChatUser>* out) { *out = ChatUserInfoList; }

bool CWebSocketHandler::GetChatMsgList(std::list<ChatMsgs>* out) {
  if (!out) return false;
  *out = ChatMsgList;
  return true;
}

bool CWebSocketHandler::GetChatMsgListEx(std::list<ChatMsgsEx>* out) {
  if (!out) return false;
  *out = ChatMsgListEx;
  return true;
}

bool CWebSocketHandler::GetChatMsgList3(std::list<ChatMsgs3>* out) {
  if (!out) return false;
  *out = ChatMsgList3;
  return true;
}

void CWebSocketHandler::_ReceiveChatMessage(const unsigned char* data, unsigned size, bool encrypted) {
  const char* name = encrypted ? "_ReceiveEncryptChatMessage" : "_ReceiveChatMessage";
  SignalReader reader(data, size);
  int32_t is_private = 0, user_id = 0, msg_id = 0, length = 0;
  uint64_t time_stamp = 0;
  const unsigned char* bytes = nullptr;
  if (!reader.Int(is_private) || !reader.Int(user_id) || !reader.Int(msg_id) || !reader.Long(time_stamp) ||
      !reader.Field(length, bytes)) {
    return LogDropped(name);
  }
  if (encrypted) {
    if (length <= 0) return;
    std::unique_ptr<unsigned char[]> cipher(new (std::nothrow) unsigned char[length]);
    if (!cipher) {
      printlogger("_ReceiveEncryptChatMessage new failed.\n");
      return;
    }
    memcpy(cipher.get(), bytes, static_cast<size_t>(length));
    Report(226, cipher.get(), static_cast<unsigned>(length), &user_id, static_cast<unsigned>(msg_id), &time_stamp,
           static_cast<unsigned>(is_private));
    return;
  }
  char text[kMaxChatText + 1];
  CopyBounded(text, sizeof(text), bytes, length, kMaxChatText);
  Report(24, text, static_cast<unsigned>(length), &user_id, static_cast<unsigned>(msg_id), &time_stamp,
         static_cast<unsigned>(is_private));
}

void CWebSocketHandler::_ReceiveChatMessageAck(const unsigned char* data, unsigned size, int type) {
  SignalReader reader(data, size);
  int32_t result = 0, second = 0, last = 0;
  uint64_t time_stamp = 0;
  if (!reader.Int(result) || !reader.Int(second) || !reader.Long(time_stamp) || (type != 48 && !reader.Int(last))) {
    return LogDropped("_ReceiveChatMessageAck");
  }
  if (type == 304) printlogger("_ReceiveChatMessageAck3.\n");
  Report(type, &result, 4, &second, static_cast<unsigned>(last), &time_stamp, 8);
}

void CWebSocketHandler::_ReceiveAnonymousChatMessage(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t a = 0, b = 0, name_length = 0, length = 0;
  uint64_t time_stamp = 0;
  const unsigned char* name_bytes = nullptr;
  const unsigned char* bytes = nullptr;
  if (!reader.Int(a) || !reader.Field(name_length, name_bytes) || !reader.Int(b) || !reader.Long(time_stamp) ||
      !reader.Field(length, bytes)) {
    return LogDropped("_ReceiveAnonymousChatMessage");
  }
  char name[kUserNameLimit + 1];
  char text[kMaxChatText + 1];
  CopyBounded(name, sizeof(name), name_bytes, name_length, kUserNameLimit);
  CopyBounded(text, sizeof(text), bytes, length, kMaxChatText);
  Report(140, text, static_cast<unsigned>(a), name, static_cast<unsigned>(b), &time_stamp, 8);
}

void CWebSocketHandler::_ReceiveQueryMsgAckEx(const unsigned char* data, unsigned size, bool encrypted) {
  const char* parser = encrypted ? "_ReceiveQueryEncryptMsgAckEx" : "_ReceiveQueryMsgAckEx";
  SignalReader reader(data, size);
  int32_t count = 0;
  if (!reader.Int(count)) return LogDropped(parser);
  std::list<ChatMsgsEx> list;
  for (int32_t i = 0; i < count; ++i) {
    list.emplace_back();
    ChatMsgsEx& entry = list.back();
    memset(&entry, 0, sizeof(entry));
    int32_t text_length = 0, name_length = 0;
    const unsigned char* text = nullptr;
    const unsigned char* name = nullptr;
    unsigned char anonymous = 0;
    uint64_t time_stamp = 0;
    if (!reader.Int(entry.msg_id) || !reader.Int(entry.user_id) || !reader.Long(time_stamp) ||
        !reader.Field(text_length, text) || !reader.Byte(anonymous) || !reader.Field(name_length, name) ||
        !reader.Int(entry.like_count)) {
      return LogDropped(parser);
    }
    entry.time_stamp = time_stamp;
    entry.is_anonymous = anonymous != 0;
    if (!encrypted) {
      CopyBounded(entry.chat_Msg, sizeof(entry.chat_Msg), text, text_length, kMaxChatText);
    } else if (text && static_cast<size_t>(text_length) <= sizeof(entry.chat_Msg)) {
      // Longer ciphertext is treated like an over-long text: left empty.
      memcpy(entry.chat_Msg, text, static_cast<size_t>(text_length));
      entry.cipher_length = static_cast<uint32_t>(text_length);
    }
    CopyBounded(entry.user_name, sizeof(entry.user_name), name, name_length, kUserNameLimit);
  }
  ChatMsgListEx = std::move(list);
  Report(encrypted ? 229 : 142, &ChatMsgListEx, static_cast<unsigned>(count));
}

void CWebSocketHandler::_ReceiveQueryMsgAck3(const unsigned char* data, unsigned size) {
  printlogger("_ReceiveQueryMsgAck3.\n");
  SignalReader reader(data, size);
  int32_t count = 0;
  if (!reader.Int(count)) return LogDropped("_ReceiveQueryMsgAck3");
  std::list<ChatMsgs3> list;
  for (int32_t i = 0; i < count; ++i) {
    list.emplace_back();
    ChatMsgs3& entry = list.back();
    memset(&entry, 0, sizeof(entry));
    unsigned char encrypted = 0, anonymous = 0;
    uint64_t time_stamp = 0;
    int32_t name_length = 0;
    const unsigned char* bytes = nullptr;
    const unsigned char* name = nullptr;
    if (!reader.Int(entry.msg_id) || !reader.Int(entry.type) || !reader.Byte(encrypted) ||
        !reader.Int(entry.user_id) || !reader.Long(time_stamp) || !reader.Field(entry.msg_length, bytes) ||
        !reader.Byte(anonymous) || !reader.Field(name_length, name) || !reader.Int(entry.like_count)) {
      return LogDropped("_ReceiveQueryMsgAck3");
    }
    entry.is_encrypted = encrypted;
    entry.time_stamp = time_stamp;
    entry.is_anonymous = anonymous != 0;
    CopyMessage3(entry, bytes);
    CopyName3(entry, name, name_length);
  }
  ChatMsgList3 = std::move(list);
  Report(337, &ChatMsgList3, static_cast<unsigned>(count));
}

void CWebSocketHandler::_ReceiveChatMessage3(const unsigned char* data, unsigned size) {
  printlogger("_ReceiveChatMessage3.\n");
  SignalReader reader(data, size);
  ChatMsgs3 record;
  memset(&record, 0, sizeof(record));
  int32_t name_length = 0;
  uint64_t time_stamp = 0;
  const unsigned char* name = nullptr;
  const unsigned char* bytes = nullptr;
  if (!reader.Int(record.type) || !reader.Int(record.is_private) || !reader.Int(record.is_encrypted) ||
      !reader.Int(record.user_id) || !reader.Field(name_length, name) || !reader.Long(time_stamp) ||
      !reader.Int(record.msg_id) || !reader.Field(record.msg_length, bytes)) {
    return LogDropped("_ReceiveChatMessage3");
  }
  record.time_stamp = time_stamp;
  CopyName3(record, name, name_length);
  CopyMessage3(record, bytes);
  Report(305, &record, sizeof(record), nullptr, 0, nullptr, static_cast<unsigned>(record.is_private));
}

void CWebSocketHandler::_ReceiveQueryChatUserInfoAck(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t count = 0;
  if (!reader.Int(count)) return LogDropped("_ReceiveQueryChatUserInfoAck");
  std::vector<ChatUser> list;
  // The smallest entry is an id and two empty texts.
  constexpr unsigned kMinEntry = 12;
  if (count > 0) {
    list.reserve(std::min<unsigned>(std::min<unsigned>(static_cast<unsigned>(count), kMaxEntriesPerMessage),
                                    reader.remaining() / kMinEntry));
  }
  size_t dropped = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t user_id = 0, name_length = 0, account_length = 0;
    const unsigned char* name = nullptr;
    const unsigned char* account = nullptr;
    if (!reader.Int(user_id) || !reader.Field(name_length, name) || !reader.Field(account_length, account)) {
      return LogDropped("_ReceiveQueryChatUserInfoAck");
    }
    if (list.size() >= kMaxEntriesPerMessage) {
      ++dropped;
      continue;
    }
    char user_name[kUserNameLimit + 1];
    char vx_account[kMaxAccount + 1];
    CopyBounded(user_name, sizeof(user_name), name, name_length, kUserNameLimit);
    CopyBounded(vx_account, sizeof(vx_account), account, account_length, kMaxAccount);
    list.push_back(ChatUser{user_id, user_name, vx_account});
  }
  if (dropped) {
    printlogger("[ERROR] _ReceiveQueryChatUserInfoAck %zu of %d chat users dropped past the cap of %u\n", dropped,
                static_cast<int>(count), kMaxEntriesPerMessage);
  }
  ChatUserInfoList = std::move(list);
  Report(94, &ChatUserInfoList, static_cast<unsigned>(ChatUserInfoList.size()));
}

bool CWebSocketHandler::_ReceiveBRAvailable(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t count = 0;
  if (!reader.Int(count)) return Fail("[ERROR] _ReceiveBRAvailable count exceed\n");
  std::vector<std::pair<std::string, std::string>> rooms;
  for (int32_t i = 0; i < count; ++i) {
    std::string event, title;
    if (!reader.Text(event)) return Fail("[ERROR] _ReceiveBRAvailable evnet exceed\n");
    if (!InRange(event, kMaxRoomEvent)) return Fail("[ERROR] _ReceiveBRAvailable event_len is zero or too long.\n");
    if (!reader.Text(title)) return Fail("[ERROR] _ReceiveBRAvailable evnet exceed\n");
    if (!InRange(title, kMaxRoomTitle)) return Fail("[ERROR] _ReceiveBRAvailable title_len is zero or too long.\n");
    rooms.emplace_back(std::move(event), std::move(title));
  }
  std::vector<int32_t> times(3);
  if (!reader.Int(times[0])) return Fail("[ERROR] _ReceiveBRAvailable during_time exceed\n");
  if (!reader.Int(times[1])) return Fail("[ERROR] _ReceiveBRAvailable end_time exceed\n");
  if (!reader.Int(times[2])) return Fail("[ERROR] _ReceiveBRAvailable host_id exceed\n");
  std::string host;
  if (!reader.Text(host)) return Fail("[ERROR] _ReceiveBRAvailable host_name exceed\n");
  if (count != 0 && !InRange(host, kMaxHostName)) {
    return Fail("[ERROR] _ReceiveBRAvailable host_name is zero or too long.\n");
  }
  if (!reader.at_end()) return Fail("[ERROR] _ReceiveBRAvailable invalid packet\n");
  Report(281, &rooms, static_cast<unsigned>(rooms.size()), &times, 3, &host, static_cast<unsigned>(host.size()));
  return true;
}

bool CWebSocketHandler::_ReceiveBRStatus(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t count = 0;
  if (!reader.Int(count)) return Fail("[ERROR] _ReceiveBRStatus count exceed\n");
  std::vector<std::pair<std::string, int32_t>> rooms;
  for (int32_t i = 0; i < count; ++i) {
    std::string event;
    int32_t participants = 0;
    if (!reader.Text(event)) return Fail("[ERROR] _ReceiveBRStatus evnet exceed\n");
    if (!InRange(event, kMaxRoomEvent)) return Fail("[ERROR] _ReceiveBRStatus event_len is zero or too long.\n");
    if (!reader.Int(participants)) return Fail("[ERROR] _ReceiveBRStatus participant_count exceed\n");
    rooms.emplace_back(std::move(event), participants);
  }
  if (!reader.at_end()) return Fail("[ERROR] _ReceiveBRStatus invalid packet\n");
  Report(282, &rooms, static_cast<unsigned>(rooms.size()));
  return true;
}

bool CWebSocketHandler::_ReceiveBRRename(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  std::string event, title;
  int32_t host_id = 0;
  if (!reader.Text(event)) return Fail("[ERROR] _ReceiveBRRename evnet exceed\n");
  if (!InRange(event, kMaxRoomEvent)) return Fail("[ERROR] _ReceiveBRRename event_len is zero or too long.\n");
  if (!reader.Text(title)) return Fail("[ERROR] _ReceiveBRRename evnet exceed\n");
  if (!InRange(title, kMaxRoomTitle)) return Fail("[ERROR] _ReceiveBRRename title_len is zero or too long.\n");
  if (!reader.Int(host_id)) return Fail("[ERROR] _ReceiveBRRename host id exceed\n");
  if (!reader.at_end()) return Fail("[ERROR] _ReceiveBRRename invalid packet\n");
  Report(298, &event, static_cast<unsigned>(event.size()), &title, static_cast<unsigned>(title.size()), &host_id, 4);
  return true;
}

bool CWebSocketHandler::_ReceiveBRMsg(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  std::string text, name;
  if (!reader.Text(text)) return Fail("[ERROR] _ReceiveBRMsg msg exceed\n");
  if (text.empty()) return Fail("[ERROR] _ReceiveBRMsg msg_len is zero.\n");
  if (!reader.Text(name)) return Fail("[ERROR] _ReceiveBRMsg name exceed\n");
  if (name.empty()) return Fail("[ERROR] _ReceiveBRMsg name_len is zero.\n");
  if (!reader.at_end()) return Fail("[ERROR] _ReceiveBRMsg invalid packet\n");
  Report(308, &text, static_cast<unsigned>(text.size()), &name, static_cast<unsigned>(name.size()));
  return true;
}

bool CWebSocketHandler::_ReceiveIntList(const unsigned char* data, unsigned size, int type) {
  struct Layout {
    int type;
    const char* parser;
    std::vector<const char*> fields;
  };
  static const Layout kLayouts[] = {{318, "_ReceiveWRBack", {"user id", "host id"}},
                                    {319, "_ReceiveWRBackAck", {"user id", "result"}},
                                    {327, "_ReceiveRollCallStart", {"user id", "result", "result"}}};
  const Layout* layout = &kLayouts[0];
  for (const Layout& l : kLayouts) {
    if (l.type == type) layout = &l;
  }
  SignalReader reader(data, size);
  int32_t values[3] = {};
  for (size_t i = 0; i < layout->fields.size(); ++i) {
    if (!reader.Int(values[i])) {
      printlogger("[ERROR] %s %s exceed\n", layout->parser, layout->fields[i]);
      return false;
    }
  }
  if (!reader.at_end()) {
    printlogger("[ERROR] %s invalid packet\n", layout->parser);
    return false;
  }
  if (layout->fields.size() == 3) {
    Report(type, &values[0], 4, &values[1], 4, &values[2], 4);
  } else {
    Report(type, &values[0], 4, &values[1], 4);
  }
  return true;
}

bool CWebSocketHandler::_ReceiveForwardOption(const unsigned char* data, unsigned size) {
  static const char kIntFailure[] = "[ERROR] _ReceiveForwardOption result exceed\n";
  SignalReader reader(data, size);
  std::vector<int32_t> numbers(4);
  int32_t count = 0;
  if (!reader.Int(numbers[0]) || !reader.Int(numbers[1]) || !reader.Int(count)) return Fail(kIntFailure);
  std::vector<std::string> values;
  for (int32_t i = 0; i < count; ++i) {
    std::string value;
    if (!reader.Text(value)) return Fail("[ERROR] _ReceiveForwardOption evnet exceed\n");
    if (value.empty()) return Fail("[ERROR] _ReceiveForwardOption option value len is zero.\n");
    values.push_back(std::move(value));
  }
  if (!reader.Int(numbers[2]) || !reader.Int(numbers[3])) return Fail(kIntFailure);
  if (!reader.at_end()) return Fail("[ERROR] _ReceiveForwardOption invalid packet\n");
  Report(292, &numbers, 4, &values, static_cast<unsigned>(values.size()));
  return true;
}

bool CWebSocketHandler::_ReceiveInitFileUploadAck(const unsigned char* data, unsigned size) {
  printlogger("_ReceiveInitFileUploadAck.\n");
  SignalReader reader(data, size);
  int32_t result = 0, count = 0;
  FileUploadInfo info;
  if (!reader.Int(result)) return Fail("[ERROR] _ReceiveInitFileUploadAck result exceed\n");
  printlogger("Got init file upload result: %d\n", result);
  if (!reader.Int(count)) return Fail("[ERROR] _ReceiveInitFileUploadAck file url count exceed\n");
  for (int32_t i = 0; i < count; ++i) {
    std::string url;
    if (!reader.Text(url)) return Fail("[ERROR] _ReceiveInitFileUploadAck file url exceed\n");
    if (url.empty()) continue;
    info.file_upload_urls.push_back(std::move(url));
    printlogger("Got file upload url \n");
  }
  if (!reader.Text(info.expiry)) return Fail("[ERROR] _ReceiveInitFileUploadAck expiry exceed\n");
  printlogger("Got url expiry: %s\n", info.expiry.c_str());
  if (!reader.Int(count)) return Fail("[ERROR] _ReceiveInitFileUploadAck thumb url count exceed\n");
  for (int32_t i = 0; i < count; ++i) {
    std::string url;
    if (!reader.Text(url)) return Fail("[ERROR] _ReceiveInitFileUploadAck thumb url exceed\n");
    if (url.empty()) continue;
    info.thumb_upload_urls.push_back(std::move(url));
    printlogger("Got thumb upload url \n");
  }
  if (!reader.at_end()) return Fail("[ERROR] _ReceiveInitFileUploadAck invalid packet\n");
  Report(371, &result, 4, &info, sizeof(info));
  return true;
}

bool CWebSocketHandler::_ReceiveCompleteFileUploadAck(const unsigned char* data, unsigned size) {
  printlogger("_ReceiveCompleteFileUploadAck.\n");
  SignalReader reader(data, size);
  int32_t result = 0;
  std::string file_url, thumb_url;
  if (!reader.Int(result)) return Fail("[ERROR] _ReceiveCompleteFileUploadAck result exceed\n");
  printlogger("Got complete file upload result: %d\n", result);
  if (!reader.Text(file_url)) return Fail("[ERROR] _ReceiveCompleteFileUploadAck file url exceed\n");
  printlogger("Got complete upload file url \n");
  if (!reader.Text(thumb_url)) return Fail("[ERROR] _ReceiveCompleteFileUploadAck thumb url exceed\n");
  printlogger("Got complete upload thumb url \n");
  if (!reader.at_end()) return Fail("[ERROR] _ReceiveCompleteFileUploadAck invalid packet\n");
  Report(373, &result, 4, &file_url, static_cast<unsigned>(file_url.size()), &thumb_url,
         static_cast<unsigned>(thumb_url.size()));
  return true;
}
