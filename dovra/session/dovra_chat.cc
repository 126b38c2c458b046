// Chat of the three generations: sends (encrypted in encrypted events) and
// the live messages, histories, chat users and acknowledgements the
// signalling client reports.
#include <cstring>
#include <list>
#include <memory>
#include <new>

#include "dovra/session/dovra_network_object.h"
#include "dovra/session/log_output.h"

namespace {

// A text of exactly 750 bytes passes and one of 751 is refused, because the checks against this
// limit use greater-than. It bounds first-generation sends and also the decrypted text put into a
// Dovra_ChatMessageEx.
constexpr unsigned kMaxText1 = 750;
constexpr unsigned kMaxText3 = MESSAGE_MAX_SIZE_3;
// Names up to 749 bytes are carried. A longer one does not stop a third-generation message: the
// record goes out, or is reported, with the name left empty.
constexpr unsigned kMaxName3 = 749;
constexpr unsigned kDecryptCapacity = MESSAGE_MAX_BUFFER_SIZE_3;
constexpr unsigned kHistoryCapacity2 = 751;

// Passed to printlogger as the format string itself, so it must stay free of percent signs.
const char kSendFailed[] = "Send fail, not counting and need check connection status.\n";

// The lines one send logs when its text cannot be encrypted.
struct SealLines {
  const char* too_big;  // (size, limit); nullptr: no limit
  // This line and the next are printed through "%s", while too_big is itself the format and must
  // take exactly two ints.
  const char* no_buffer;
  const char* failed;
};

// Owns the ciphertext for the length of one send. The senders hand out a raw pointer to bytes, so
// the Sealed object has to outlive the handler call.
struct Sealed {
  std::unique_ptr<uint8_t[]> bytes;
  unsigned length = 0;
};

// The ciphertext of a text, or false after the failing step's line. A send
// without a key handler is refused: plain text never goes out instead.
bool Seal(CKeyHandler* keys, const char* text, unsigned length, unsigned limit, const SealLines& lines,
          Sealed* out) {
  if (!keys) {
    printlogger("Chat refused in an encrypted event: no key handler.\n");
    return false;
  }
  // The size is asked for before anything is allocated, so a text whose ciphertext would exceed
  // the limit costs no buffer. A size equal to the limit passes.
  const unsigned size = keys->GetEncryptBufferSize(length);
  if (lines.too_big && size > limit) {
    printlogger(lines.too_big, static_cast<int>(size), static_cast<int>(limit));
    return false;
  }
  // With nothrow, a failed allocation gives a null pointer, which the next test turns into a
  // logged refusal instead of an exception.
  out->bytes.reset(new (std::nothrow) uint8_t[size ? size : 1]);
  if (!out->bytes) {
    printlogger("%s", lines.no_buffer);
    return false;
  }
  // The length goes in as the capacity of the buffer and is passed by address. The senders read it
  // after the call as the number of ciphertext bytes.
  out->length = size;
  if (!keys->EncryptMessage(reinterpret_cast<const uint8_t*>(text), length, out->bytes.get(), &out->length)) {
    printlogger("%s", lines.failed);
    return false;
  }
  return true;
}

// Decrypts through a buffer of `capacity` bytes; the text lands in `out`
// (out_size bytes, terminated) when it fits. The caller checks the length.
bool Open(CKeyHandler* keys, const void* cipher, unsigned length, unsigned capacity, char* out, size_t out_size,
          unsigned* out_length) {
  // Decryption goes into a scratch buffer rather than straight into the message field, so a text
  // longer than the field cannot overwrite what follows it.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[capacity]);
  if (!buffer) return false;
  // Goes in as the capacity of the buffer and is taken after the call as the length of the plain
  // text.
  unsigned size = capacity;
  if (!keys->DecryptMessage(static_cast<const uint8_t*>(cipher), length, buffer.get(), &size)) return false;
  *out_length = size;
  // Equality counts as too long because the terminator needs a byte. With out_size 751, a text of
  // 750 bytes is copied and ended at index 750. One of 751 bytes leaves out untouched and still
  // returns true, so a true result alone does not mean there is text: the caller must compare the
  // length as well.
  if (size >= out_size) return true;  // the caller refuses what is too long
  std::memcpy(out, buffer.get(), size);
  out[size] = '\0';
  return true;
}

// A strlen that looks at no more than limit bytes, so a fixed field without a terminator can be
// measured too. With limit 5, "abc" gives 3, and five bytes without a zero give 5. The text must
// not be null.
size_t TextLength(const char* text, size_t limit) {
  const void* end = std::memchr(text, '\0', limit);
  return end ? static_cast<size_t>(static_cast<const char*>(end) - text) : limit;
}

// The field is cleared first, so the result is terminated, the tail is zero and a null text gives
// an empty field. A length that does not fit is cut: a field of 4 bytes and a length of 6 copy 3
// bytes and keep the last one zero. The length is not checked against the text, so callers measure
// it first.
void CopyText(char* field, size_t field_size, const char* text, size_t length) {
  std::memset(field, 0, field_size);
  if (!text) return;
  if (length > field_size - 1) length = field_size - 1;
  std::memcpy(field, text, length);
}

}  // namespace

bool DovraNetwork::QueryChatMsgCount() {
  // This test comes before the deprecation line, so a call refused during a reconnect logs
  // nothing.
  if (ReadStatus() == NStatus_ReconnectingToServer) return false;
  printlogger("!!! QueryChatMsgCount is deprecated !!! Please use QueryChatMsgCount3 for instead. \n");
  return m_pWSHandler->SendQueryChatMessageCount();
}

// The char** argument is ignored, so no messages come back through this call. The result is only
// the handler's answer to the request.
bool DovraNetwork::QueryChatMsg(int first, int second, char**) {
  if (ReadStatus() == NStatus_ReconnectingToServer) return false;
  printlogger("!!! QueryChatMsg is deprecated !!! Please use QueryChatMsg3 for instead. \n");
  return m_pWSHandler->SendQueryChatMessage(first, second, _IsEncryptEvent());
}

bool DovraNetwork::QueryChatMsgCount3() {
  if (ReadStatus() == NStatus_ReconnectingToServer) return false;
  return m_pWSHandler->SendQueryChatMessageCount3();
}

// Takes the same arguments as QueryChatMsg and ignores the char** too, but asks for the third
// generation and logs no deprecation line.
bool DovraNetwork::QueryChatMsg3(int first, int second, char**) {
  if (ReadStatus() == NStatus_ReconnectingToServer) return false;
  return m_pWSHandler->SendQueryChatMessage3(first, second, _IsEncryptEvent());
}

bool DovraNetwork::SendChatMsg(unsigned int message_id, char* text, int user_id, int is_private) {
  if (ReadStatus() == NStatus_ReconnectingToServer || !text) return false;
  printlogger("!!! SendChatMsg is deprecated !!! Please use SendChatMsg3 for instead. \n");
  const size_t length = std::strlen(text);
  if (length > kMaxText1) {
    printlogger("Send chat message, buffer too big.\n");
    return false;
  }
  const int id = static_cast<int>(message_id);
  if (_IsEncryptEvent()) {
    Sealed sealed;
    // The null first line switches off Seal's size test, and the limit of 0 is then not looked at.
    // In this generation only the plain length is bounded, by the check above.
    if (!Seal(m_pKeyHandler, text, static_cast<unsigned>(length), 0,
              {nullptr, "SendChatMsg, new encrypt buffer failed.\n", "SendChatMsg, E2EE encrypt failed.\n"}, &sealed)) {
      return false;
    }
    // The length is passed along because ciphertext can contain zero bytes and cannot be measured
    // as a string. The last argument marks the bytes as encrypted. The handler's result is
    // returned as it is, without the kSendFailed line of the plain path.
    return m_pWSHandler->SendChatMessage(reinterpret_cast<const char*>(sealed.bytes.get()),
                                         static_cast<int>(sealed.length), user_id, id, is_private, true);
  }
  if (!m_pWSHandler->SendChatMessage(text, static_cast<int>(length), user_id, id, is_private, false)) {
    printlogger(kSendFailed);
    return false;
  }
  return true;
}

// The byte forms of the third generation: chat (type 1) and file (type 3).
bool DovraNetwork::SendChatMsg3(unsigned int message_id, char* text, int user_id, int is_private) {
  // A null text and a reconnect in progress are both refused without a log line.
  if (ReadStatus() == NStatus_ReconnectingToServer || !text) return false;
  const size_t length = std::strlen(text);
  if (length > kMaxText3) {
    printlogger("Send chat message, buffer too big. (%d / %d)\n", static_cast<int>(length), kMaxText3);
    return false;
  }
  const int id = static_cast<int>(message_id);
  if (_IsEncryptEvent()) {
    Sealed sealed;
    // The same limit is applied twice, to the plain text above and to the ciphertext here. A text
    // just at kMaxText3 passes the first check but is refused in Seal when GetEncryptBufferSize
    // asks for even one byte more.
    if (!Seal(m_pKeyHandler, text, static_cast<unsigned>(length), kMaxText3,
              {"Send chat message, encrypted buffer too big. (%d / %d)\n", "SendChatMsg3, new encrypt buffer failed.\n",
               "SendChatMsg3, E2EE encrypt failed.\n"},
              &sealed)) {
      return false;
    }
    return m_pWSHandler->SendChatMessage3(reinterpret_cast<const char*>(sealed.bytes.get()),
                                          static_cast<int>(sealed.length), user_id, id, is_private, true);
  }
  if (!m_pWSHandler->SendChatMessage3(text, static_cast<int>(length), user_id, id, is_private, false)) {
    printlogger(kSendFailed);
    return false;
  }
  return true;
}

// Follows the same steps as the byte form of SendChatMsg3 and ends in SendFileMessage3. The text
// is measured with strlen, so it ends at its first zero byte.
bool DovraNetwork::SendFileMsg3(unsigned int message_id, char* text, int user_id, int is_private) {
  if (ReadStatus() == NStatus_ReconnectingToServer || !text) return false;
  const size_t length = std::strlen(text);
  if (length > kMaxText3) {
    printlogger("Send file message, buffer too big.\n");
    return false;
  }
  const int id = static_cast<int>(message_id);
  if (_IsEncryptEvent()) {
    Sealed sealed;
    if (!Seal(m_pKeyHandler, text, static_cast<unsigned>(length), kMaxText3,
              {"Send file message, encrypted buffer too big. (%d / %d)\n", "SendFileMsg, new encrypt buffer failed.\n",
               "SendFileMsg, E2EE encrypt failed.\n"},
              &sealed)) {
      return false;
    }
    return m_pWSHandler->SendFileMessage3(reinterpret_cast<const char*>(sealed.bytes.get()),
                                          static_cast<int>(sealed.length), user_id, id, is_private, true);
  }
  if (!m_pWSHandler->SendFileMessage3(text, static_cast<int>(length), user_id, id, is_private, false)) {
    printlogger(kSendFailed);
    return false;
  }
  return true;
}

// Rebuilds the caller's message as a ChatMsgs3 record and sends that. The caller's struct is only
// read, and encryption replaces the text in the record alone.
bool DovraNetwork::SendChatMsg3(Dovra_ChatMessage3* message) {
  if (ReadStatus() == NStatus_ReconnectingToServer || !message) return false;
  printlogger("SendChatMsg3 with type %d.\n", message->type);
  // The parentheses value-initialise the record, and the plain path relies on it: is_encrypted is
  // set only in the encrypted branch, and a name that is too long leaves its fields as they start
  // out.
  std::unique_ptr<ChatMsgs3> record(new (std::nothrow) ChatMsgs3());
  if (!record) return false;
  record->type = message->type;
  record->is_private = message->is_private;
  record->user_id = message->user_id;
  record->msg_id = message->msg_id;
  record->time_stamp = message->time_stamp;
  record->is_anonymous = message->is_anonymous != 0;
  record->like_count = message->like_count;
  // Measured against the size of the field, so a name that fills it without a terminator is still
  // read within bounds. It then falls under the length check like other names.
  const size_t name_length = TextLength(message->user_name, sizeof(message->user_name));
  if (name_length <= kMaxName3) {
    std::memcpy(record->user_name, message->user_name, name_length);
    record->name_length = static_cast<int32_t>(name_length);
  } else {
    printlogger("SendChatMsg3, user name too long. (%d)\n", static_cast<int>(name_length));
  }
  const size_t length = TextLength(message->chat_Msg, sizeof(message->chat_Msg));
  if (length > kMaxText3) {
    printlogger("SendChatMsg3, buffer too big. (%d / %d)\n", static_cast<int>(length), kMaxText3);
    return false;
  }
  if (_IsEncryptEvent()) {
    Sealed sealed;
    if (!Seal(m_pKeyHandler, message->chat_Msg, static_cast<unsigned>(length), kMaxText3,
              {"SendChatMsg3, encrypted buffer too big. (%d / %d)\n", "SendChatMsg3, new encrypt buffer failed.\n",
               "SendChatMsg3, E2EE encrypt failed.\n"},
              &sealed)) {
      return false;
    }
    // Seal has already held the buffer size to kMaxText3 before this copy. Whoever raises that
    // limit must make sure chat_Msg in the record can hold it. The receiver needs msg_length to
    // know where the ciphertext ends.
    std::memcpy(record->chat_Msg, sealed.bytes.get(), sealed.length);
    record->msg_length = static_cast<int32_t>(sealed.length);
    record->is_encrypted = 1;
    return m_pWSHandler->SendChatMessage3(record.get());
  }
  std::memcpy(record->chat_Msg, message->chat_Msg, length);
  record->msg_length = static_cast<int32_t>(length);
  if (!m_pWSHandler->SendChatMessage3(record.get())) {
    printlogger("SendChatMsg3 fail, not counting and need check connection status.\n");
    return false;
  }
  return true;
}

// Works in two steps: the message first, then the likes under the same id, and those only if the
// message was sent. A like_count of 0 or less sends no likes and still returns true. A false
// result can also mean that the message went out and only the likes failed.
bool DovraNetwork::SendAnonymousChatMsg3(unsigned int message_id, char* text, char* user_name, int like_count) {
  if (ReadStatus() == NStatus_ReconnectingToServer || !text) return false;
  const size_t length = std::strlen(text);
  if (length > kMaxText3) {
    printlogger("Send anonymous chat message, buffer too big.\n");
    return false;
  }
  const int id = static_cast<int>(message_id);
  bool sent;
  if (_IsEncryptEvent()) {
    // The anonymous form has no encrypted variant: the record form carries
    // the ciphertext as an anonymous chat.
    Dovra_ChatMessage3 message{};
    message.msg_id = id;
    message.type = 2;
    message.is_anonymous = 1;
    // The terminator is not copied. The zero-filled struct supplies it, and SendChatMsg3 then
    // finds the same length again with TextLength.
    std::memcpy(message.chat_Msg, text, length);
    if (user_name) CopyText(message.user_name, sizeof(message.user_name), user_name, std::strlen(user_name));
    // The record form applies the limits and encrypts the text. like_count is left out of the
    // message because it is sent on its own below.
    sent = SendChatMsg3(&message);
    if (!sent) return false;
  } else {
    sent = m_pWSHandler->SendAnonymousChatMessage3(text, user_name ? user_name : "", id);
  }
  if (!sent) {
    printlogger(kSendFailed);
    return false;
  }
  if (like_count >= 1 && !m_pWSHandler->SendChatLikeCounts(id, like_count)) {
    printlogger("Send like count failed, not counting and need check connection status.\n");
    return false;
  }
  return true;
}

// Fills the shared m_lastChatMessage and hands its address to the callback. The next live message,
// anonymous or not, clears the same object, so its content holds only until then. A null sender or
// time stamp is reported as 0.
void DovraNetwork::_HandleChatMsg(const char* text, int length, int* sender, int msg_id, uint64_t* time_stamp,
                                  int is_private, bool encrypted) {
  Dovra_ChatMessageEx& message = m_lastChatMessage;
  std::memset(&message, 0, sizeof(message));
  message.is_private = is_private;
  message.user_id = sender ? *sender : 0;
  message.msg_id = msg_id;
  message.time_stamp = time_stamp ? *time_stamp : 0;
  if (encrypted != _IsEncryptEvent()) {
    // Plain text in an encrypted meeting, or ciphertext in a plain one: never
    // shown as a message.
    message.reserved[0] = 1;
  } else if (encrypted) {
    // Without a key handler an encrypted message is dropped here and no callback is made.
    if (!m_pKeyHandler) return;
    unsigned size = 0;
    // The length is tested before the cast, since a negative value would turn into a huge unsigned
    // one. A null or empty ciphertext takes the same way out as a failed decryption.
    if (!text || length <= 0 ||
        !Open(m_pKeyHandler, text, static_cast<unsigned>(length), kDecryptCapacity, message.chat_Msg,
                  sizeof(message.chat_Msg), &size)) {
      printlogger("M_C_SendChatMsg, E2EE decrypt failed.\n");
      // The message is still reported, with empty text and reserved[0] set, so the receiver learns
      // that something arrived that could not be read.
      std::memset(message.chat_Msg, 0, sizeof(message.chat_Msg));
      message.reserved[0] = 1;
    } else if (size > kMaxText1) {
      printlogger("M_C_SendChatMsg, decrypt size too big -> %d / %d.\n", static_cast<int>(size), kMaxText1);
      return;
    }
  } else if (text) {
    // Plain text that is too long is cut to 750 bytes rather than refused. The length argument
    // plays no part in this branch.
    CopyText(message.chat_Msg, sizeof(message.chat_Msg), text, TextLength(text, kMaxText1));
  }
  _toCallBack(nullptr, Dovra_ReceiveNewChatMSGfromServer2, Dovra_ErrNone, 0, 1, &message);
}

// Uses the same shared message as _HandleChatMsg. The user_id keeps the 0 from the memset, since
// an anonymous message brings a name at most.
void DovraNetwork::_HandleAnonymousChatMsg(const char* text, int is_private, const char* sender_name, int msg_id,
                                           uint64_t* time_stamp, int) {
  Dovra_ChatMessageEx& message = m_lastChatMessage;
  std::memset(&message, 0, sizeof(message));
  message.is_private = is_private;
  message.msg_id = msg_id;
  message.time_stamp = time_stamp ? *time_stamp : 0;
  message.is_anonymous = 1;
  // Measuring with a limit of 751 separates a name that just fits from one that is too long: 750
  // bytes give 750 and are copied, anything longer gives 751 and leaves the name empty instead of
  // cut.
  if (sender_name && TextLength(sender_name, kMaxText1 + 1) <= kMaxText1) {
    CopyText(message.user_name, sizeof(message.user_name), sender_name, TextLength(sender_name, kMaxText1));
  }
  if (_IsEncryptEvent()) {
    message.reserved[0] = 1;  // plain text has no place in an encrypted meeting
  } else if (text) {
    CopyText(message.chat_Msg, sizeof(message.chat_Msg), text, TextLength(text, kMaxText1));
  }
  _toCallBack(nullptr, Dovra_ReceiveNewChatMSGfromServer2, Dovra_ErrNone, 0, 1, &message);
}

void DovraNetwork::_HandleChatMsg3(ChatMsgs3* record, unsigned long size) {
  // A size larger than the struct is accepted and the extra bytes are ignored. A smaller one is
  // refused before any field is read.
  if (!record || size < sizeof(ChatMsgs3)) return;
  printlogger("_HandleChatMsg3 with type %d.\n", record->type);
  std::unique_ptr<Dovra_ChatMessage3> message(new (std::nothrow) Dovra_ChatMessage3());
  if (!message) return;
  message->msg_id = record->msg_id;
  message->type = record->type;
  message->is_private = record->is_private;
  message->user_id = record->user_id;
  message->time_stamp = record->time_stamp;
  message->is_anonymous = record->is_anonymous;
  message->like_count = record->like_count;
  // name_length only decides whether the name is taken: a value outside 0 to 749 leaves it empty.
  // The number of bytes copied is measured in the field itself.
  if (record->name_length >= 0 && static_cast<unsigned>(record->name_length) <= kMaxName3) {
    CopyText(message->user_name, sizeof(message->user_name), record->user_name,
             TextLength(record->user_name, sizeof(record->user_name)));
  }
  const bool encrypted = record->is_encrypted != 0;
  if (encrypted != _IsEncryptEvent()) {
    message->reserved[0] = 1;
  } else if (encrypted) {
    // As with the older form, a missing key handler ends the call without a callback.
    if (!m_pKeyHandler) return;
    unsigned length = 0;
    // msg_length comes with the record, so it has to lie between 1 and the size of chat_Msg before
    // Open reads that many bytes.
    if (record->msg_length <= 0 || record->msg_length > static_cast<int32_t>(sizeof(record->chat_Msg)) ||
        !Open(m_pKeyHandler, record->chat_Msg, static_cast<unsigned>(record->msg_length), kDecryptCapacity,
              message->chat_Msg, sizeof(message->chat_Msg), &length)) {
      printlogger("_HandleOtherMsg, E2EE decrypt failed.\n");
      std::memset(message->chat_Msg, 0, sizeof(message->chat_Msg));
      message->reserved[0] = 1;
    } else if (length > kMaxText3) {
      printlogger("_HandleOtherMsg, decrypt size too big -> %d / %d.\n", static_cast<int>(length), kMaxText3);
      return;
    }
  } else {
    CopyText(message->chat_Msg, sizeof(message->chat_Msg), record->chat_Msg,
             TextLength(record->chat_Msg, kMaxText3));
  }
  // The message belongs to this function and is freed when it returns, so the pointer must not be
  // kept.
  _toCallBack(nullptr, Dovra_ReceiveChatMSG3, Dovra_ErrNone, 0, 1, message.get());
}

// One flag covers the whole history here, while _HandleQueryChatMsgs3 reads a flag from each
// entry.
void DovraNetwork::_HandleQueryChatMsgs2(bool encrypted) {
  std::list<ChatMsgsEx> list;
  m_pWSHandler->GetChatMsgListEx(&list);
  std::unique_ptr<Dovra_ChatMessageEx[]> records;
  // An empty list leaves records null on purpose of the test below: it shares the exit of a failed
  // allocation, so an empty history is logged and causes no callback.
  if (!list.empty()) records.reset(new (std::nothrow) Dovra_ChatMessageEx[list.size()]());
  if (!records) {
    printlogger(
        "_HandleQueryChatMsgs2 new Dovra_ChatMessageEx buffer failed, may be too large or receive list size is 0.\n");
    return;
  }
  const bool encrypted_event = _IsEncryptEvent();
  unsigned count = 0;
  for (const ChatMsgsEx& entry : list) {
    // Without a key handler the entries of an encrypted history are skipped, but the callback
    // still comes: three such entries are reported as a count of 0.
    if (encrypted && !m_pKeyHandler) continue;
    Dovra_ChatMessageEx& record = records[count++];
    std::memset(&record, 0, sizeof(record));
    if (encrypted) {
      unsigned length = 0;
      // The scratch buffer of 751 bytes is one larger than the text limit. A text that is too long
      // is kept here as an empty, flagged record, whereas the live handler drops it.
      if (!Open(m_pKeyHandler, entry.chat_Msg, entry.cipher_length, kHistoryCapacity2, record.chat_Msg,
                sizeof(record.chat_Msg), &length) ||
          length > kMaxText1) {
        printlogger("_HandleQueryChatMsgs2, E2EE decrypt failed, msg size = %d.\n", static_cast<int>(length));
        std::memset(record.chat_Msg, 0, sizeof(record.chat_Msg));
        record.reserved[0] = 1;
      }
    } else if (encrypted_event) {
      record.reserved[0] = 1;  // an unflagged entry in an encrypted meeting
    } else {
      CopyText(record.chat_Msg, sizeof(record.chat_Msg), entry.chat_Msg, TextLength(entry.chat_Msg, kMaxText1));
    }
    // These fields are filled for flagged records too, so an unreadable entry still shows its
    // time, sender and id.
    record.time_stamp = entry.time_stamp;
    record.user_id = entry.user_id;
    CopyText(record.user_name, sizeof(record.user_name), entry.user_name,
             TextLength(entry.user_name, sizeof(entry.user_name)));
    record.is_anonymous = entry.is_anonymous;
    record.msg_id = entry.msg_id;
    record.like_count = entry.like_count;
  }
  // The callback gets the address of a pointer to the first record, with the number of records
  // beside it. The array is freed when this function returns.
  Dovra_ChatMessageEx* first = records.get();
  _toCallBack(nullptr, Dovra_QueryChatAck2, Dovra_ErrNone, count, 0, &first);
}

void DovraNetwork::_HandleQueryChatMsgs3() {
  std::list<ChatMsgs3> list;
  m_pWSHandler->GetChatMsgList3(&list);
  std::unique_ptr<Dovra_ChatMessage3[]> records;
  if (!list.empty()) records.reset(new (std::nothrow) Dovra_ChatMessage3[list.size()]());
  if (!records) {
    printlogger(
        "_HandleQueryChatMsgs3 new Dovra_ChatMessage3 buffer failed, may be too large or receive list size is 0.\n");
    return;
  }
  const bool encrypted_event = _IsEncryptEvent();
  unsigned count = 0;
  for (const ChatMsgs3& entry : list) {
    const bool encrypted = entry.is_encrypted != 0;
    // The count grows only for entries that are kept, so the records stay without gaps. Of three
    // entries with one encrypted and no key handler, the other two land at index 0 and 1 and the
    // count is 2.
    if (encrypted && !m_pKeyHandler) continue;
    Dovra_ChatMessage3& record = records[count++];
    std::memset(&record, 0, sizeof(record));
    if (encrypted) {
      unsigned length = 0;
      // Tested before the cast below, so a zero, negative or oversized length never reaches Open.
      // The entry is then flagged and logged with size 0.
      const bool fits = entry.msg_length > 0 && entry.msg_length <= static_cast<int32_t>(sizeof(entry.chat_Msg));
      if (!fits ||
          !Open(m_pKeyHandler, entry.chat_Msg, static_cast<unsigned>(entry.msg_length), kDecryptCapacity,
                record.chat_Msg, sizeof(record.chat_Msg), &length) ||
          length > kMaxText3) {
        printlogger("_HandleQueryChatMsgs3, E2EE decrypt failed, msg size = %d.\n", static_cast<int>(length));
        std::memset(record.chat_Msg, 0, sizeof(record.chat_Msg));
        record.reserved[0] = 1;
      }
    } else if (encrypted_event) {
      record.reserved[0] = 1;
    } else {
      CopyText(record.chat_Msg, sizeof(record.chat_Msg), entry.chat_Msg, TextLength(entry.chat_Msg, kMaxText3));
    }
    record.is_private = entry.is_private;
    record.type = entry.type;
    record.time_stamp = entry.time_stamp;
    record.user_id = entry.user_id;
    CopyText(record.user_name, sizeof(record.user_name), entry.user_name,
             TextLength(entry.user_name, sizeof(entry.user_name)));
    record.is_anonymous = entry.is_anonymous;
    record.msg_id = entry.msg_id;
    record.like_count = entry.like_count;
  }
  Dovra_ChatMessage3* first = records.get();
  _toCallBack(nullptr, Dovra_QueryChatAck3, Dovra_ErrNone, count, 0, &first);
}

void DovraNetwork::_HandleQueryChatUserInfo() {
  std::vector<ChatUser> list;
  m_pWSHandler->GetChatUsers(&list);
  std::unique_ptr<Dovra_ChatUserInfo[]> records;
  // An empty user list ends like a failed allocation, with the log line and no callback.
  if (!list.empty()) records.reset(new (std::nothrow) Dovra_ChatUserInfo[list.size()]());
  if (!records) {
    printlogger(
        "_HandleQueryChatUserInfo new Dovra_ChatUserInfo buffer failed, may be too large or receive list size is "
        "0.\n");
    return;
  }
  unsigned count = 0;
  for (const ChatUser& user : list) {
    Dovra_ChatUserInfo& record = records[count++];
    record.user_id = user.user_id;
    // The full string length is passed and CopyText cuts it to the field, so a long nickname or
    // account is shortened rather than refused.
    CopyText(record.nickname, sizeof(record.nickname), user.user_name.c_str(), user.user_name.size());
    CopyText(record.vx_account, sizeof(record.vx_account), user.vx_account.c_str(), user.vx_account.size());
  }
  Dovra_ChatUserInfo* first = records.get();
  _toCallBack(nullptr, Dovra_ChatUserInfoAck, Dovra_ErrNone, count, 0, &first);
}

void DovraNetwork::_HandleMC_SendChatMsgAck2(int result, int first, int second, unsigned long long time_stamp, int) {
  Dovra_Error_Code code;
  // Results 2 and 3 are both reported as busy. An unknown result is logged and still passed up as
  // Dovra_UnknownErr, so the callback is made in each case.
  switch (result) {
    case 1: code = Dovra_ErrNone; break;
    case 2:
    case 3: code = Dovra_Notify_ServerBusy; break;
    case 4: code = Dovra_Notify_ChatMsgToolong; break;
    default:
      printlogger("M_C_SendChatMsgAck no server result, undefined status.\n");
      code = Dovra_UnknownErr;
      break;
  }
  // The address is that of this function's own parameter, so the time stamp can be read through it
  // only while the call lasts.
  _toCallBack(nullptr, Dovra_SendChatmsgAck, code, static_cast<unsigned>(first), static_cast<unsigned>(second),
              &time_stamp);
}
