// One participant of a meeting in its own process: libDovra.so loaded the
// way the meeting shell loads it, with the test devices and the engine,
// joined to the given server. Commands come one a line on stdin, what the
// session reports goes one a line to stdout; texts travel as hex.
//   dovra_chat_session <server url> <user name> <event type>
// Commands: "send3 <id> <hex>" (byte form), "record3 <id> <type> <anonymous>
// <hex name> <hex>" (record form), "anon3 <id> <hex name> <hex>", "send1 <id>
// <hex>", "query3", "query2", "leave". Each send answers "sent <id> <0|1>".
// Reports: "status <n>", "joined <result> <client id>", "roster <id>:<auth>
// ...", "chat3 <id> <type> <user> <anonymous> <reserved> <hex>", "chat2 <id>
// <user> <anonymous> <reserved> <hex>", "history3 <count> <id>:<reserved>:<hex>
// ..." and "history2 ..." alike.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "dovra/session/tests/session_library.h"
#include "testing/support/test_paths.h"

namespace {

std::mutex g_out;

void Say(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_out);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string Hex(const char* text, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  const size_t length = strnlen(text, size);
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out.empty() ? "-" : out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
  }
  return out;
}

std::string N(long long value) { return std::to_string(value); }

template <typename Record>
std::string Entry(const Record& r) {
  return N(r.msg_id) + ":" + N(r.reserved[0]) + ":" + Hex(r.chat_Msg, sizeof(r.chat_Msg));
}

struct Reporter {
  IDovraNetwork* session = nullptr;

  static void Callback(void* context, Dovra_Msg_ID id, Dovra_Error_Code code, unsigned n1, unsigned n2,
                       void* payload) {
    auto* self = static_cast<Reporter*>(context);
    switch (id) {
      case Dovra_StatusChange: {
        int status = 0;
        self->session->GetVideoParam(Dovra_GetMeetingStatus, &status);
        Say("status " + N(status));
        break;
      }
      case Dovra_JoinResult:
        Say("joined " + N(n1) + " " + N(n2));
        break;
      case Dovra_UpdateParticipant: {
        std::string line = "roster";
        const Dovra_ParticipantInfo* first = payload ? *static_cast<Dovra_ParticipantInfo**>(payload) : nullptr;
        for (unsigned i = 0; first && i < n1; ++i) line += " " + N(first[i].id) + ":" + N(first[i].is_authenticate);
        Say(line);
        break;
      }
      case Dovra_ReceiveChatMSG3: {
        const auto* m = static_cast<const Dovra_ChatMessage3*>(payload);
        Say("chat3 " + N(m->msg_id) + " " + N(m->type) + " " + N(m->user_id) + " " + N(m->is_anonymous) + " " +
            N(m->reserved[0]) + " " + Hex(m->chat_Msg, sizeof(m->chat_Msg)));
        break;
      }
      case Dovra_ReceiveNewChatMSGfromServer2: {
        const auto* m = static_cast<const Dovra_ChatMessageEx*>(payload);
        Say("chat2 " + N(m->msg_id) + " " + N(m->user_id) + " " + N(m->is_anonymous) + " " + N(m->reserved[0]) +
            " " + Hex(m->chat_Msg, sizeof(m->chat_Msg)));
        break;
      }
      case Dovra_QueryChatAck3: {
        std::string line = "history3 " + N(n1);
        const Dovra_ChatMessage3* first = *static_cast<Dovra_ChatMessage3**>(payload);
        for (unsigned i = 0; i < n1; ++i) line += " " + Entry(first[i]);
        Say(line);
        break;
      }
      case Dovra_QueryChatAck2: {
        std::string line = "history2 " + N(n1);
        const Dovra_ChatMessageEx* first = *static_cast<Dovra_ChatMessageEx**>(payload);
        for (unsigned i = 0; i < n1; ++i) line += " " + Entry(first[i]);
        Say(line);
        break;
      }
      case Dovra_SendChatmsgAck:
        Say("ack " + N(code) + " " + N(n1) + " " + N(n2));
        break;
      default:
        break;
    }
  }
};

// Copies `text` into a record's fixed field; one that fills the field
// leaves it unterminated, as a caller may.
template <size_t Size>
void Fill(char (&field)[Size], const std::string& text) {
  std::memset(field, 0, Size);
  std::memcpy(field, text.data(), std::min(text.size(), Size));
}

bool Run(IDovraNetwork* session, const std::string& line) {
  std::istringstream in(line);
  std::string word;
  unsigned id = 0;
  in >> word;
  if (word == "leave") return false;
  if (word == "query3") {
    Say("queried " + N(session->QueryChatMsg3(0, 100, nullptr)));
    return true;
  }
  if (word == "query2") {
    Say("queried " + N(session->QueryChatMsg(0, 100, nullptr)));
    return true;
  }
  in >> id;
  bool sent = false;
  std::string a, b;
  if (word == "send3" && in >> a) {
    std::string text = Unhex(a);
    sent = session->SendChatMsg3(id, &text[0], 0, 0);
  } else if (word == "send1" && in >> a) {
    std::string text = Unhex(a);
    sent = session->SendChatMsg(id, &text[0], 0, 0);
  } else if (word == "anon3" && in >> a >> b) {
    std::string name = Unhex(a), text = Unhex(b);
    sent = session->SendAnonymousChatMsg3(id, &text[0], &name[0], 0);
  } else if (word == "record3") {
    int type = 0, anonymous = 0;
    in >> type >> anonymous >> a >> b;
    Dovra_ChatMessage3 record{};
    record.msg_id = static_cast<int>(id);
    record.type = type;
    record.is_anonymous = anonymous;
    Fill(record.user_name, Unhex(a));
    Fill(record.chat_Msg, Unhex(b));
    sent = session->SendChatMsg3(&record);
  } else {
    Say("unknown " + line);
    return true;
  }
  Say("sent " + N(id) + " " + N(sent));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  session_test::Session session(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  if (!session.ok) return 1;
  IDovraNetwork* network = session.library.session;
  Reporter reporter;
  reporter.session = network;
  network->SetDovraNetworkCallback(&Reporter::Callback, &reporter);
  if (!network->JoinEvent(argv[1], "t", "", "event-1", argv[2], "", 0, static_cast<Dovra_Event_Type>(std::atoi(argv[3])),
                          0, nullptr)) {
    Say("join refused");
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line) && Run(network, line)) {
  }
  network->LeaveEvent();
  Say("left");
  // The session's own log, for the test's report.
  std::fputs(session.library.log.All().c_str(), stderr);
  return 0;
}
