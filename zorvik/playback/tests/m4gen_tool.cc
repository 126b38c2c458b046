// Drives the MP4 generator and the recording-set probes from the command
// line for the oracle tests:
//   live OUT VIDEO AUDIO PLAN [--no-video] [--no-audio] [--meta FILE]
//        [--scale N] [--mode N] [--size WxH]
//     PLAN lines "v PTS SIZE" or "a PTS SIZE" take the next SIZE bytes of
//     VIDEO or AUDIO; PTS is multiplied by the scale.
//   file OUT [--cancel-at P] SET...   (the list goes in narrow, as UTF-8)
//   probe BASE
//   duration INDEX...
// Events print as "event E V"; the live run ends with "fed F refused R
// refused_after_error A".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "zorvik/playback/clip_probe.h"
#include "zorvik/playback/m4gen.h"

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
int g_final = 0;
bool g_diskFull = false;
zorvik::IM4Gen* g_cancelTarget = nullptr;
uint32_t g_cancelAt = 0;

bool OnEvent(void*, zorvik::EM4GenEvent event, uint32_t value) {
  std::lock_guard<std::mutex> lock(g_lock);
  printf("event %d %u\n", event, value);
  fflush(stdout);
  if (event == zorvik::M4GEN_EVENT_DISK_FULL) g_diskFull = true;
  if (event == zorvik::M4GEN_EVENT_PROGRESS && g_cancelTarget && g_cancelAt && value >= g_cancelAt)
    g_cancelTarget->CancelMuxing();
  if (event >= zorvik::M4GEN_EVENT_COMPLETED && event <= zorvik::M4GEN_EVENT_CANCELLED) g_final = event;
  g_changed.notify_all();
  return true;
}

// Test paths are ASCII apart from the narrow list, which stays UTF-8.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

int Live(int argc, char** argv) {
  if (argc < 6) return 2;
  const std::string out = argv[2];
  FILE* video = fopen(argv[3], "rb");
  FILE* audio = fopen(argv[4], "rb");
  std::ifstream plan(argv[5]);
  if (!video || !audio || !plan) return 2;
  bool withVideo = true, withAudio = true;
  std::string meta;
  long long scale = 1;
  int mode = 0;
  unsigned width = 1280, height = 720;
  for (int i = 6; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-video") withVideo = false;
    if (arg == "--no-audio") withAudio = false;
    if (arg == "--meta" && i + 1 < argc) meta = argv[++i];
    if (arg == "--scale" && i + 1 < argc) scale = atoll(argv[++i]);
    if (arg == "--mode" && i + 1 < argc) mode = atoi(argv[++i]);
    if (arg == "--size" && i + 1 < argc) sscanf(argv[++i], "%ux%u", &width, &height);
  }
  std::wstring path = Widen(out);
  zorvik::IM4GenLive* generator =
      CreateM4GenLive(withVideo ? width : 0, withVideo ? height : 0, 24, 1500, withAudio ? 48000 : 0, 2, 16, 192,
                      &path[0]);
  if (!generator) {
    printf("create failed\n");
    return 1;
  }
  generator->SetCallbackFunc(nullptr, &OnEvent);
  generator->SetMuxingMode(static_cast<zorvik::EMUXING_MODE>(mode));
  if (!meta.empty()) {
    std::wstring widePath = Widen(meta);
    generator->SetMetaDataLive(&widePath[0]);
  }
  char kind;
  long long pts;
  unsigned size;
  unsigned fed = 0, refused = 0, refusedAfterError = 0;
  std::vector<uint8_t> unit;
  while (plan >> kind >> pts >> size) {
    unit.resize(size);
    FILE* from = kind == 'v' ? video : audio;
    if (fread(unit.data(), 1, size, from) != size) return 2;
    if ((kind == 'v' && !withVideo) || (kind == 'a' && !withAudio)) continue;
    bool ok = kind == 'v' ? generator->FeedVideo(unit.data(), size, pts * scale)
                          : generator->FeedAudio(unit.data(), size, pts * scale);
    ++fed;
    if (ok) continue;
    ++refused;
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_diskFull) ++refusedAfterError;
  }
  generator->ReleaseM4GenLive();
  printf("fed %u refused %u refused_after_error %u\n", fed, refused, refusedAfterError);
  fclose(video);
  fclose(audio);
  return 0;
}

int File(int argc, char** argv) {
  if (argc < 4) return 2;
  zorvik::IM4Gen* generator = CreateM4Gen();
  if (!generator) return 1;
  std::string list;
  for (int i = 3; i < argc; ++i) {
    if (!strcmp(argv[i], "--cancel-at") && i + 1 < argc) {
      g_cancelAt = static_cast<uint32_t>(atoi(argv[++i]));
      continue;
    }
    list += argv[i];
    list += '\0';
  }
  list += '\0';
  g_cancelTarget = generator;
  generator->SetCallbackFunc(nullptr, &OnEvent);
  printf("inputs %d\n", generator->SetInputFilenames(&list[0]) ? 1 : 0);
  std::wstring out = Widen(argv[2]);
  generator->SetOutputFilename(&out[0]);
  if (!generator->StartMuxing()) return 1;
  std::unique_lock<std::mutex> lock(g_lock);
  g_changed.wait(lock, [] { return g_final != 0; });
  lock.unlock();
  generator->ReleaseM4Gen();
  printf("final %d\n", g_final);
  return 0;
}

int Probe(char* base) {
  zorvik::SVideoDescriptor video{};
  zorvik::SAudioDescriptor audio{};
  const bool ok = zorvik::QueryClipFormat(Widen(base).c_str(), &video, &audio);
  printf("%s %u %u %u %u %u\n", ok ? "ok" : "fail", video.uWidth, video.uHeight, audio.uSampleRate, audio.uChannels,
         audio.uBitsPerSample);
  return 0;
}

int Duration(int argc, char** argv) {
  std::wstring list;
  for (int i = 2; i < argc; ++i) list += Widen(argv[i]) + L'\0';
  list += L'\0';
  printf("%lld\n", zorvik::QueryClipDuration(list.c_str()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string command = argv[1];
  if (command == "live") return Live(argc, argv);
  if (command == "file") return File(argc, argv);
  if (command == "probe" && argc == 3) return Probe(argv[2]);
  if (command == "duration") return Duration(argc, argv);
  return 2;
}
