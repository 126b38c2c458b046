// Plays a stream with the kernel's network player and its real decoder, and
// prints what the owner saw as one JSON line:
//   nplayer_tool <address:port> <host> <path> <seconds>   HTTP FLV (kind 3)
// The FLV form plays until both ten-second counts below are final, at most
// <seconds>.
//   nplayer_tool ts <port> <list.m3u8> <seek seconds> <seconds> [<pictures.gray>]
// The TS form plays the list's segments from 127.0.0.1:<port> (kind 4),
// seeks once the decoder runs (not when the seek is negative), waits for
// an end event (the decoder's or the player's), and writes every picture's luma plane, in the order shown.
//   nplayer_tool rtmp <url> <picture.gray> <seconds>
// The RTMP form (kind 2) writes the first picture's luma plane, and prints
// its size; it plays until that picture and two events came, at most
// <seconds>.
// "pictures_10s" counts the pictures whose times (whole seconds, as the
// decoder gives them) lie in the ten seconds after the first picture's
// second; "wall_10s" those that arrived in ten seconds of the clock, one
// second after the first.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/foundation/threader.h"
#include "zorvik/playback/player_notify.h"

extern "C" zorvik::IvPlayer* CreateNPlayer();

namespace {

struct Seen {
  std::mutex mutex;
  std::string dumpPath;
  bool dumpAll = false;
  int width = 0;
  int height = 0;
  std::vector<uint64_t> pictures;
  std::vector<long long> times;
  std::vector<std::string> events;
  static int Callback(void* context, zorvik::EvPlayer_Notify_ID id, unsigned a, unsigned b, void* p) {
    Seen* self = static_cast<Seen*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    if (id == zorvik::vPlayer_Notify_VideoFrame) {
      const zorvik::SvPlayerFrame* frame = static_cast<const zorvik::SvPlayerFrame*>(p);
      if (b == sizeof(zorvik::SvPlayerFrame) && frame && frame->picture) {
        if ((self->pictures.empty() || self->dumpAll) && !self->dumpPath.empty()) {
          auto* buffer = reinterpret_cast<vxrtc::PlatformPixelBuffer*>(frame->picture);
          self->width = buffer->width();
          self->height = buffer->height();
          if (FILE* out = fopen(self->dumpPath.c_str(), self->pictures.empty() ? "wb" : "ab")) {
            for (int row = 0; row < buffer->height(); ++row) {
              fwrite(buffer->PlaneData(0) + row * buffer->PlaneStride(0), 1, buffer->width(), out);
            }
            fclose(out);
          }
        }
        self->pictures.push_back(zorvik::MonotonicMs());
        self->times.push_back(frame->time);
      }
    } else {
      self->events.push_back("[" + std::to_string(id) + "," + std::to_string(a) + "," + std::to_string(b) + "]");
    }
    return 0;
  }
};

std::wstring Wide(const char* s) { return std::wstring(s, s + std::char_traits<char>::length(s)); }

}  // namespace

// An event that begins with |event| ("[0," is any end).
bool HasEvent(Seen* seen, const std::string& event) {
  std::lock_guard<std::mutex> lock(seen->mutex);
  for (const std::string& e : seen->events) {
    if (e.compare(0, event.size(), event) == 0) return true;
  }
  return false;
}

// Bounded by the clock, not by a count of naps: on a loaded machine each nap
// runs long and a count would wait many times the seconds asked.
bool WaitEvent(Seen* seen, const std::string& event, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!HasEvent(seen, event)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Waits (bounded by the clock) until |done| holds under the lock.
template <typename Done>
void WaitUntil(Seen* seen, int seconds, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(seen->mutex);
      if (done()) return;
    }
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int PlayTs(int argc, char** argv) {
  if (argc != 6 && argc != 7) return 2;
  std::ifstream in(argv[3]);
  std::wstring list;
  std::wstring durations;
  std::string line;
  std::wstring entryHead = Wide((std::string("127.0.0.1:") + argv[2]).c_str()) + L'\0' + L"127.0.0.1" + L'\0';
  while (std::getline(in, line)) {
    if (line.rfind("#EXTINF:", 0) == 0) {
      durations += Wide(line.substr(8, line.find(',') - 8).c_str()) + L'\0';
    } else if (!line.empty() && line[0] != '#') {
      list += entryHead + Wide(("/" + line).c_str()) + L'\0';
    }
  }
  list += std::wstring(2, L'\0');
  zorvik::IvPlayer* player = CreateNPlayer();
  if (!player) return 1;
  Seen seen;
  if (argc == 7) {
    seen.dumpPath = argv[6];
    seen.dumpAll = true;
  }
  player->SetCallback(&Seen::Callback, &seen);
  if (!player->PlayVideo(&list[0], zorvik::vPlayer_Type_TS, &durations[0], 0)) return 1;
  long long duration = player->GetDuration();
  double seek = atof(argv[4]);
  long long position = -1;
  bool seeked = false;
  if (seek >= 0 && WaitEvent(&seen, "[1,0,1]", 30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    seeked = player->SeekToTime(static_cast<long long>(seek * 10000000));
    position = player->GetPosition();
  }
  bool ended = WaitEvent(&seen, "[0,", atoi(argv[5]));
  player->Stop();
  player->ReleaseVPlayer();
  std::lock_guard<std::mutex> lock(seen.mutex);
  std::string events;
  for (const std::string& e : seen.events) events += (events.empty() ? "" : ",") + e;
  printf("{\"duration\": %lld, \"seeked\": %s, \"position\": %lld, \"ended\": %s, \"pictures\": %zu, "
         "\"events\": [%s]}\n",
         duration, seeked ? "true" : "false", position, ended ? "true" : "false", seen.pictures.size(),
         events.c_str());
  return 0;
}

int PlayRtmp(int argc, char** argv) {
  if (argc != 5) return 2;
  zorvik::IvPlayer* player = CreateNPlayer();
  if (!player) return 1;
  Seen seen;
  seen.dumpPath = argv[3];
  player->SetCallback(&Seen::Callback, &seen);
  std::wstring url = Wide(argv[2]);
  std::wstring none(1, 0);
  if (!player->PlayVideo(&url[0], zorvik::vPlayer_Type_RTMP, &none[0], 0)) return 1;
  WaitUntil(&seen, atoi(argv[4]), [&seen] { return !seen.pictures.empty() && seen.events.size() >= 2; });
  player->Stop();
  player->ReleaseVPlayer();
  std::lock_guard<std::mutex> lock(seen.mutex);
  std::string events;
  for (const std::string& e : seen.events) events += (events.empty() ? "" : ",") + e;
  printf("{\"pictures\": %zu, \"width\": %d, \"height\": %d, \"events\": [%s]}\n", seen.pictures.size(),
         seen.width, seen.height, events.c_str());
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "ts") return PlayTs(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "rtmp") return PlayRtmp(argc, argv);
  if (argc != 5) {
    fprintf(stderr, "usage: %s <address:port> <host> <path> <seconds>\n", argv[0]);
    return 2;
  }
  zorvik::IvPlayer* player = CreateNPlayer();
  if (!player) return 1;
  Seen seen;
  player->SetCallback(&Seen::Callback, &seen);
  std::wstring list = Wide(argv[1]) + L'\0' + Wide(argv[2]) + L'\0' + Wide(argv[3]) + L'\0' + L'\0' + L'\0';
  std::wstring none(1, 0);
  if (!player->PlayVideo(&list[0], zorvik::vPlayer_Type_FLV_H, &none[0], 0)) return 1;
  // Final once a picture of second 11 came (they come in order) and eleven
  // seconds of the clock passed since the first.
  WaitUntil(&seen, atoi(argv[4]), [&seen] {
    return !seen.pictures.empty() && seen.times.back() - seen.times.front() >= 11 &&
           zorvik::MonotonicMs() - seen.pictures.front() >= 11000;
  });
  player->Stop();
  player->ReleaseVPlayer();
  std::lock_guard<std::mutex> lock(seen.mutex);
  size_t inTen = 0;
  size_t wallTen = 0;
  for (size_t i = 0; i < seen.pictures.size(); ++i) {
    uint64_t since = seen.pictures[i] - seen.pictures.front();
    if (since >= 1000 && since < 11000) ++wallTen;
    long long second = seen.times[i] - seen.times.front();
    if (second >= 1 && second < 11) ++inTen;
  }
  std::string events;
  for (const std::string& e : seen.events) events += (events.empty() ? "" : ",") + e;
  printf("{\"pictures\": %zu, \"pictures_10s\": %zu, \"wall_10s\": %zu, \"events\": [%s]}\n",
         seen.pictures.size(), inTen, wallTen, events.c_str());
  return 0;
}
