// The join road's JSON texts, checked against Python's json module, and its
// code tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dovra/session/join_codes.h"
#include "dovra/session/join_texts.h"
#include "testing/support/child_process.h"

namespace {

// Python builds the same object from the same inputs and writes it in the
// one-line sorted form; the two texts must be equal byte for byte.
const char kOracle[] = R"PY(
import json, sys
cases = json.load(sys.stdin)
bad = []
for kind, inputs, text in cases:
    if kind == "device":
        def split(t):
            return (t.split(":", 1) + [t])[:2] if ":" in t else [t, t]
        o = {"version": 1, "device_id": inputs["device_id"], "phone_model": "",
             "retry_times": inputs["retry"]}
        for key, (a, b) in (("os", ("os_name", "os_version")), ("cpu", ("cpu_name", "cpu_core")),
                            ("gpu", ("gpu_name", "gpu_driver"))):
            o[a], o[b] = split(inputs[key])
    elif kind == "join":
        o = {k: inputs[k] for k in ("join_token", "event_id", "user_id", "query_ip", "send_log")}
    else:
        o = {"corp": inputs["corp"], "dept": inputs["dept"], "title": inputs["title"]}
    want = json.dumps(o, sort_keys=True, separators=(",", ":")) + "\n"
    prefix = inputs.get("prefix", "")
    if text != prefix + want or json.loads(text[len(prefix):]) != o:
        bad.append((kind, text, prefix + want))
print("ok" if not bad else repr(bad))
)PY";

// A JSON string literal of a text, for the oracle's input.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

TEST(JoinTextsTest, MatchPythonJson) {
  std::vector<std::string> cases;
  dovra::DeviceInfoBuilder builder;
  const char* os_texts[] = {"Debian GNU/Linux 12", "Linux:6.1.0", "Linux:6.1:amd64"};
  int retry = 0;
  for (const char* os : os_texts) {
    dovra::DeviceTexts texts;
    texts.device_id = "dev-\"42\"";
    texts.os = os;
    texts.cpu = "Intel Xeon:8";
    texts.gpu = "llvmpipe:Mesa 22.3 \xc3\xbc";
    const std::string text = builder.Build(texts);
    cases.push_back("[\"device\", {\"device_id\": " + Quote(texts.device_id) + ", \"os\": " + Quote(os) +
                    ", \"cpu\": " + Quote(texts.cpu) + ", \"gpu\": " + Quote(texts.gpu) +
                    ", \"retry\": " + std::to_string(retry++) + "}, " + Quote(text) + "]");
  }
  std::string joined = "speed-test:";
  dovra::AppendJoinInfoJson(&joined, "token\\x", "event-9", 1234, "https://q.example/ip", "");
  cases.push_back("[\"join\", {\"join_token\": \"token\\\\x\", \"event_id\": \"event-9\", \"user_id\": 1234, "
                  "\"query_ip\": \"https://q.example/ip\", \"send_log\": \"\", \"prefix\": \"speed-test:\"}, " +
                  Quote(joined) + "]");
  Dovra_WebinarViewerInfo viewer{};
  strcpy(viewer.corporate, "ACME \"Works\"");
  strcpy(viewer.department, "R&D\tLab");
  memset(viewer.title, 'T', sizeof(viewer.title));  // no terminator: read up to its size
  std::string corp = "old text";
  dovra::BuildCorpInfoJson(viewer, &corp);
  cases.push_back("[\"viewer\", {\"corp\": " + Quote(viewer.corporate) + ", \"dept\": " + Quote(viewer.department) +
                  ", \"title\": " + Quote(std::string(sizeof(viewer.title), 'T')) + "}, " + Quote(corp) + "]");
  std::string input = "[";
  for (size_t i = 0; i < cases.size(); ++i) input += (i ? "," : "") + cases[i];
  input += "]";
  const std::string verdict = vx_testing::RunWithInput({vx_testing::PythonPath(), "-c", kOracle}, input);
  EXPECT_EQ("ok\n", verdict) << input;
}

TEST(JoinCodesTest, ResultsAndReasonsToStates) {
  const struct {
    int result;
    Dovra_Status status;
    const char* text;
    bool failed;
  } results[] = {
      {0, Nstatus_Reserved, "", false},
      {1, NStatus_Joined, "", false},
      {3, NStatus_Joined, "", false},
      {4, NStatus_JoinNeedMoreInfo, "Join need more info.", true},
      {5, NStatus_MServerReject, "M reject.", true},
      {6, NStatus_ServerBusy, "Server busy.", true},
      {7, NStatus_NoSServerAvailable, "No S server.", true},
      {8, NStatus_VersionUnsync, "Version unsync.", true},
      {9, NStatus_SServerReject, "S reject.", true},
      {10, NStatus_SServerAbnormal, "S abnormal.", true},
      {11, NStatus_EventNotReady, "Event not ready.", true},
      {12, NStatus_EventClosed, "Event closed.", true},
      {13, NStatus_EventAbnormal, "Event abnormal.", true},
      {14, NStatus_SServerTimeout, "S timeout.", true},
      {15, NStatus_ReachParticipantLimit, "Participant limit reached.", true},
      {16, NStatus_JoinTokenInvalid, "Jointoken invalid.", true},
      {17, NStatus_JoinTypeInvalid, "Join type invalid.", true},
      {18, NStatus_EventClosed, "Event closed.", true},
      {19, NStatus_EventClosed, "Event closed.", true},
      {20, Nstatus_Reserved, "", true},
      {21, Nstatus_Reserved, "", true},
      {22, NStatus_MServerReject, "M reject.", true},
      {23, NStatus_Joined, "", false},
      {24, NStatus_Joined, "", false},
      {25, NStatus_WaitingRoom, "", false},
      {26, Nstatus_Reserved, "", true},
      {-1, Nstatus_Reserved, "", false},
  };
  for (const auto& r : results) {
    SCOPED_TRACE(r.result);
    std::string text = "stale";
    EXPECT_EQ(r.status, dovra::MapJoinResultToState(r.result, &text));
    EXPECT_EQ(r.text, text);
    EXPECT_EQ(r.failed, dovra::IsJoinedFailed(r.result));
    EXPECT_EQ(r.result >= 1 && (r.result <= 3 || (r.result >= 23 && r.result <= 25)),
              dovra::IsJoinAccepted(r.result));
  }
  const Dovra_Status reasons[] = {Nstatus_Reserved, NStatus_EventClosed, NStatus_NoSServerAvailable,
                                  NStatus_ServerUpdate, NStatus_EventClosed, NStatus_JoinTypeInvalid,
                                  NStatus_EventClosed, NStatus_EventClosed, NStatus_EventClosed,
                                  NStatus_EventClosed, NStatus_EventClosed, NStatus_EventClosed,
                                  NStatus_EventClosed, NStatus_EventClosed, Nstatus_Reserved};
  for (int reason = 0; reason <= 14; ++reason) {
    EXPECT_EQ(reasons[reason], dovra::MapCloseReasonToState(reason)) << reason;
  }
  EXPECT_EQ(Nstatus_Reserved, dovra::MapCloseReasonToState(-5));
  for (int type = 0; type <= 10; ++type) {
    EXPECT_EQ(type >= 6 && type <= 8, dovra::IsEncryptEventType(type)) << type;
    EXPECT_EQ(type == 4 || type == 5 || type == 7 || type == 8, dovra::IsCallEventType(type)) << type;
  }
}

}  // namespace
