// Plays a list of recording sets with the kernel's recording-set player and
// its real decoder, and prints what the owner saw as one JSON line:
//   vplayer_tool <seconds> <base>...
// "events" are [id, a, b, ms since the start], "positions" [ms, GetPosition]
// every 100 ms until the end event (or <seconds>); "state" is the split
// thread's state 300 ms after the end, "eos" the end-of-stream lines the
// player logged when it fed the decoder its null buffers.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vx_utility/logging.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/threader.h"
#include "zorvik/playback/v_player.h"

namespace {

struct Seen : public vx_utility::LogSink {
  std::mutex mutex;
  uint64_t start = zorvik::MonotonicMs();
  std::vector<std::string> events;
  int ends = 0;
  int eos = 0;

  static int Callback(void* context, zorvik::EvPlayer_Notify_ID id, unsigned a, unsigned b, void*) {
    Seen* self = static_cast<Seen*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->events.push_back("[" + std::to_string(id) + "," + std::to_string(a) + "," + std::to_string(b) + "," +
                           std::to_string(zorvik::MonotonicMs() - self->start) + "]");
    if (id == zorvik::vPlayer_Notify_End) ++self->ends;
    return 0;
  }
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity) override {
    if (strstr(text, "reach the end of the file grop, send EoS")) {
      std::lock_guard<std::mutex> lock(mutex);
      ++eos;
    }
  }
  void SetDumpScopeLog(bool) override {}
  int Ends() {
    std::lock_guard<std::mutex> lock(mutex);
    return ends;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <seconds> <base>...\n", argv[0]);
    return 2;
  }
  Seen seen;
  SetLogSink(&seen);
  std::wstring list;
  for (int i = 2; i < argc; ++i) {
    list += std::wstring(argv[i], argv[i] + strlen(argv[i]));
    list += L'\0';
  }
  list += L'\0';
  zorvik::IvPlayer* player = CreateVPlayer();
  if (!player) return 1;
  player->SetCallback(&Seen::Callback, &seen);
  std::wstring none(1, 0);
  if (!player->PlayVideo(&list[0], zorvik::vPlayer_Type_IndexList, &none[0], 0)) return 1;
  std::string positions;
  const uint64_t deadline = seen.start + static_cast<uint64_t>(atoi(argv[1])) * 1000;
  while (seen.Ends() == 0 && zorvik::MonotonicMs() < deadline) {
    const long long position = player->GetPosition();
    positions += (positions.empty() ? "[" : ",[") + std::to_string(zorvik::MonotonicMs() - seen.start) + "," +
                 std::to_string(position) + "]";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const unsigned state = static_cast<zorvik::CvPlayer*>(player)->threadCmd();
  player->Stop();
  player->ReleaseVPlayer();
  SetLogSink(nullptr);
  std::lock_guard<std::mutex> lock(seen.mutex);
  std::string events;
  for (const std::string& e : seen.events) events += (events.empty() ? "" : ",") + e;
  printf("{\"events\": [%s], \"positions\": [%s], \"state\": %u, \"eos\": %d}\n", events.c_str(), positions.c_str(),
         state, seen.eos);
  return 0;
}
