// Rooms, roll call, forward options and uploads over the wire: the session's
// signalling client on wss to the fake M server, which decodes every message
// it gets and answers with room lists, states, a rename, a forwarded option
// and both upload answers. The records reported upward carry what the
// server sent.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dovra/session/callback_shims.h"
#include "dovra/session/dovra_network_object.h"
#include "dovra/session/tests/fake_mserver.h"
#include "testing/support/child_process.h"
#include "zorvik/net/tests/tls_peers.h"

// Reaches into the session for the test.
class DovraNetworkTestPeer {
 public:
  explicit DovraNetworkTestPeer(DovraNetwork* session) : s_(session) {}
  // Connects the signalling client alone: the session hears neither the
  // connect nor anything before it (no join, no engine).
  bool Connect(const std::string& url) {
    CWebSocketHandler* signal = s_->m_pWSHandler;
    signal->SetWSMessageCallback(nullptr);
    if (!signal->SetJoinInformation(url.c_str(), "t", "", "event-1", "Ada", "", 0, 0, 0, Dovra_Meeting, "", nullptr,
                                    nullptr, 0, nullptr) ||
        !signal->InitialWSConnection()) {
      return false;
    }
    // The ready-in-meeting message goes out once the link is up.
    for (int i = 0; i < 6000; ++i) {
      if (signal->SendReadyInMeeting()) {
        // Only the signalling client's reports are routed to the session.
        CWSMessageCB::m_pHandler = s_;
        signal->SetWSMessageCallback(CWSMessageCB::StatusCB);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Disconnect() {
    s_->m_pWSHandler->CloseWSLink(false);
    s_->m_pWSHandler->SetWSMessageCallback(nullptr);
    CWSMessageCB::m_pHandler = nullptr;
  }

 private:
  DovraNetwork* s_;
};

namespace {

std::string N(long long v) { return std::to_string(v); }

struct Report {
  int id;
  unsigned number1;
  unsigned number2;
  std::string text;
  bool operator==(const Report& o) const {
    return id == o.id && number1 == o.number1 && number2 == o.number2 && text == o.text;
  }
};

std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << "(" << r.id << ", " << r.number1 << ", " << r.number2 << ", \"" << r.text << "\")";
}

// The reports of rooms, options and uploads, their payloads as text.
class Reports {
 public:
  static void Callback(void* context, Dovra_Msg_ID id, Dovra_Error_Code, unsigned n1, unsigned n2, void* payload) {
    Report r{id, n1, n2, ""};
    switch (id) {
      case Dovra_BRList:
        r.text = payload ? "" : "(none)";
        for (unsigned i = 0; payload && i < n1; ++i) {
          const Dovra_BRListInfo& room = (*static_cast<Dovra_BRListInfo**>(payload))[i];
          r.text += std::string(room.event_id) + "|" + room.title + ";";
        }
        break;
      case Dovra_BRListHost:
        if (payload) r.text = static_cast<char*>(payload);
        break;
      case Dovra_BREventTime:
        break;
      case Dovra_BRStatus:
        for (unsigned i = 0; payload && i < n1; ++i) {
          const Dovra_BRStatusInfo& room = (*static_cast<Dovra_BRStatusInfo**>(payload))[i];
          r.text += std::string(room.event_id) + ":" + N(room.participant_count) + ";";
        }
        break;
      case Dovra_BRRename:
        if (payload) {
          const auto* room = static_cast<Dovra_BRListInfo*>(payload);
          r.text = std::string(room->event_id) + "|" + room->title;
        }
        break;
      case Dovra_ForwardOption:
        if (payload) {
          const auto* info = static_cast<Dovra_ForwardOptionInfo*>(payload);
          r.text = N(info->src_user_id) + "/" + N(info->option_id) + "/" + N(info->operation) + "/" +
                   N(info->flag) + ":";
          for (int i = 0; info->option_value_list && i < info->option_value_count; ++i) {
            r.text += std::string(info->option_value_list[i]) + ",";
          }
        }
        break;
      case Dovra_InitFileUploadAck:
        if (payload) {
          const auto* info = static_cast<Dovra_ChatFileUploadInfo*>(payload);
          r.text = "files";
          for (int i = 0; info->file_upload_url_list && i < info->file_upload_url_count; ++i) {
            r.text += std::string(" ") + info->file_upload_url_list[i];
          }
          r.text += " thumbs";
          for (int i = 0; info->thumb_upload_url_list && i < info->thumb_upload_url_count; ++i) {
            r.text += std::string(" ") + info->thumb_upload_url_list[i];
          }
          r.text += " expiry " + std::string(info->expiry, static_cast<size_t>(info->expiry_string_length));
        }
        break;
      case Dovra_CompleteFileUploadAck:
        if (payload) {
          const auto* combo = static_cast<Dovra_ComboStructure*>(payload);
          const int file_length = *static_cast<int*>(combo->p_arg1);
          const int thumb_length = *static_cast<int*>(combo->p_arg3);
          r.text = std::string(static_cast<char*>(combo->p_arg2), static_cast<size_t>(file_length)) + " " +
                   std::string(static_cast<char*>(combo->p_arg4), static_cast<size_t>(thumb_length));
        }
        break;
      default:
        return;
    }
    auto* self = static_cast<Reports*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->list_.push_back(r);
    self->changed_.notify_all();
  }
  bool WaitForCount(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return list_.size() >= count; });
  }
  std::vector<Report> List() {
    std::lock_guard<std::mutex> lock(mutex_);
    return list_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Report> list_;
};

TEST(RoomsWireTest, OperationsDecodeInTheServerAndItsAnswersComeBackAsRecords) {
  // Sent in order after the last operation's message.
  const std::vector<std::string> answers = {
      "281 i:2 s:e1 s:Room-one s:e2 s:Room-two i:600 i:1700000000 i:20 s:Hosty",
      "281 i:0 i:0 i:0 i:0 s:",
      "282 i:2 s:e1 i:3 s:e2 i:0",
      "298 s:e1 s:Renamed i:20",
      "292 i:20 i:7 i:2 s:a s:b i:3 i:1",
      "371 i:1 i:2 s:https://f/1 s:https://f/2 s:2026-12-18 i:1 s:https://t/1",
      "373 i:1 s:https://f/done s:https://t/done",
  };
  zorvik_net_test::TestPki pki;
  pki.Issue("server", "localhost");
  setenv("SSL_CERT_FILE", pki.ca().c_str(), 1);
  std::string command = "/usr/bin/python3 " + vx_testing::SourceDir() +
                        "/testing/mserver/fake_mserver.py --port @PORT@ --cert " + pki.cert("server") + " --key " +
                        pki.key("server");
  for (const std::string& answer : answers) command += " --answer '320=" + answer + "'";
  auto server = session_test::StartFakeMServer(command);
  ASSERT_TRUE(server);

  Reports reports;
  {
    DovraNetwork session;
    DovraNetworkTestPeer peer(&session);
    session.SetDovraNetworkCallback(&Reports::Callback, &reports);
    ASSERT_TRUE(peer.Connect("wss://localhost:" + std::to_string(server->port()) + "/meeting/room-7"));

    Dovra_BRListInfo rooms[2] = {};
    std::strcpy(rooms[0].event_id, "e1");
    std::strcpy(rooms[0].title, "Room one");
    std::strcpy(rooms[1].event_id, "e2");
    std::strcpy(rooms[1].title, "Room two");
    EXPECT_TRUE(session.BRRegister(2, rooms, 5));
    EXPECT_TRUE(session.BRRegister(0, rooms, 1));
    int ids[] = {20, 30};
    EXPECT_TRUE(session.BRMoveUser(2, ids, const_cast<char*>("e2")));
    char* sources[] = {const_cast<char*>("e1"), const_cast<char*>("e2")};
    EXPECT_TRUE(session.BRMoveRoom(2, sources, const_cast<char*>("main")));
    EXPECT_TRUE(session.BRRename(const_cast<char*>("e1"), const_cast<char*>("New")));
    EXPECT_TRUE(session.BRBroadcastMsg(const_cast<char*>("back in 5")));
    Dovra_RollCallFieldInfo fields[2] = {};
    std::strcpy(fields[0].field_name, "name");
    fields[0].field_type = static_cast<RollCall_Field_Type>(1);
    std::strcpy(fields[1].field_name, "team");
    fields[1].field_type = static_cast<RollCall_Field_Type>(2);
    EXPECT_TRUE(session.StartRollCall(60, 2, fields));
    EXPECT_TRUE(session.UpdateRCDur(90));
    EXPECT_TRUE(session.StopRollCall());
    char* values[] = {const_cast<char*>("on")};
    EXPECT_TRUE(session.ForwardOption(2, ids, 7, 1, values, 3, 1));
    EXPECT_TRUE(session.InitFileUpload(const_cast<char*>("a.png"), const_cast<char*>("jpg"), 1, 2));
    EXPECT_TRUE(session.CompleteFileUpload());
    EXPECT_TRUE(session.CancelFileUpload());
    int count = 2;
    Dovra_ComboStructure allow{&count, ids, nullptr, nullptr};
    EXPECT_TRUE(session.SetVideoParam(Dovra_WRAllowList, &allow));

    // Each message as the server decoded it, its size that of the table.
    const std::vector<std::string> decoded = {
        "msg 274 4",
        "msg 279 48 ['e1' 'Room one','e2' 'Room two'] 5",
        "msg 279 12 [] 1",
        "msg 283 26 [20,30] [] 'e2'",
        "msg 283 32 [] ['e1','e2'] 'main'",
        "msg 296 17 'e1' 'New'",
        "msg 307 17 'back in 5'",
        "msg 325 36 60 ['name' 1,'team' 2]",
        "msg 330 8 90",
        "msg 328 4",
        "msg 291 38 [20,30] 7 ['on'] 3 1",
        "msg 370 28 'a.png' 1 2 'jpg'",
        "msg 372 4",
        "msg 235 16 8 0 0",
        "msg 320 16 [20,30]",
    };
    ASSERT_TRUE(server->WaitForOutput(decoded.back(), 60000)) << server->Output();
    std::vector<std::string> lines;
    const std::string output = server->Output();
    for (size_t at = output.find("msg "); at != std::string::npos; at = output.find("\nmsg ", at + 1)) {
      if (output[at] == '\n') ++at;
      lines.push_back(output.substr(at, output.find('\n', at) - at));
    }
    EXPECT_EQ(decoded, lines);
    EXPECT_EQ(std::string::npos, output.find("bad ")) << output;

    ASSERT_TRUE(reports.WaitForCount(10)) << server->Output();
    peer.Disconnect();
    session.SetDovraNetworkCallback(nullptr, nullptr);
  }
  // Every record holds what the server sent; the empty list has count 0
  // and no payload.
  const std::vector<Report> expected = {
      {Dovra_BRList, 2, 0, "e1|Room-one;e2|Room-two;"},
      {Dovra_BRListHost, 5, 20, "Hosty"},
      {Dovra_BREventTime, 600, 1700000000, ""},
      {Dovra_BRList, 0, 0, "(none)"},
      {Dovra_BREventTime, 0, 0, ""},
      {Dovra_BRStatus, 2, 0, "e1:3;e2:0;"},
      {Dovra_BRRename, 20, 0, "e1|Renamed"},
      {Dovra_ForwardOption, 0, 0, "20/7/3/1:a,b,"},
      {Dovra_InitFileUploadAck, 1, 0, "files https://f/1 https://f/2 thumbs https://t/1 expiry 2026-12-18"},
      {Dovra_CompleteFileUploadAck, 1, 14, "https://f/done https://t/done"},
  };
  EXPECT_EQ(expected, reports.List());
  unsetenv("SSL_CERT_FILE");
}

}  // namespace
