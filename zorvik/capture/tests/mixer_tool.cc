// The audio capture tool's mixer modes (--mixer), for the oracle tests:
//
//   audio_capture_tool OUT --mixer --name MIC [--bypass] [--blocks N]
//       [--mute-loopback-at K]
//     the mixed source of the sound server: "block SIZE TIME" per block (PCM
//     to OUT); after K blocks the loopback is muted ("muted"), and once N
//     blocks are out the tool keeps the mixer (and its bypass) running until
//     a line arrives on standard input.
//   audio_capture_tool OUT --mixer --files MIC_PCM LOOP_PCM
//     the mixer over two sources that deliver these files in step; the
//     mixed PCM to OUT, "delivered N".
//   audio_capture_tool OUT --mixer --name MIC --toggles SECONDS --other-mic
//       NAME --speakers A,B
//     mixing on one thread while another toggles the bypass, the microphone
//     and the speaker; "toggles T blocks B".
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "zorvik/capture/audio_capturer.h"
#include "zorvik/capture/tests/mixer_test_support.h"
#include "zorvik/foundation/high_res_clock.h"
#include "zorvik/foundation/threader.h"
#include "zorvik/foundation/ticket.h"

namespace {

using zorvik::testing_support::QueueSource;
using zorvik::testing_support::QueueSourceFactory;

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::vector<uint8_t> ReadFile(const char* path) {
  std::vector<uint8_t> data;
  FILE* f = fopen(path, "rb");
  if (!f) return data;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) data.insert(data.end(), chunk, chunk + n);
  fclose(f);
  return data;
}

struct Files {
  std::vector<uint8_t> mic, loop;
};

void Prepare(void* context, QueueSource* source) {
  auto* files = static_cast<Files*>(context);
  const std::vector<uint8_t>& data = source->Kind() == zorvik::EAudSource_Microphone ? files->mic : files->loop;
  source->Push(data.data(), data.size());
}

// Pulls blocks until want are out or the deadline passes; prints and saves
// each one.
int Pull(zorvik::IAudioCapturer* mixer, FILE* out, int want, bool print, const std::atomic<bool>* stop = nullptr) {
  zorvik::CTicket ticket(nullptr, 4096);
  const uint64_t deadline = zorvik::MonotonicMs() + 60000;
  int delivered = 0;
  while (delivered < want && zorvik::MonotonicMs() < deadline && !(stop && stop->load())) {
    ticket.SetDataSize(0);
    const int wait = mixer->CaptureAudio(nullptr, &ticket);
    if (ticket.GetDataSize() > 0) {
      ++delivered;
      if (print) printf("block %u %lld\n", ticket.GetDataSize(), static_cast<long long>(ticket.m_llTimeStamp));
      if (out) fwrite(ticket.GetBuffer(), 1, ticket.GetDataSize(), out);
    }
    zorvik::SleepEX(static_cast<unsigned>(wait));
  }
  return delivered;
}

int RunFiles(const char* micPath, const char* loopPath, FILE* out) {
  Files files{ReadFile(micPath), ReadFile(loopPath)};
  QueueSourceFactory factory(&Prepare, &files);
  wchar_t name[] = L"mic";
  zorvik::IAudioCapturer* mixer = zorvik::CreateAudioCap(zorvik::EAudSource_Mixed, name);
  if (!mixer || !mixer->IsMixer()) {
    printf("no mixer\n");
    return 1;
  }
  factory.Mic()->SetPartner(factory.Loop());
  factory.Loop()->SetPartner(factory.Mic());
  mixer->StartAudioCapture(false);
  const int blocks = static_cast<int>(std::min(files.mic.size(), files.loop.size()) / zorvik::kPcmBytesPer10Ms);
  printf("delivered %d\n", Pull(mixer, out, blocks, false));
  mixer->StopAudioCapture();
  mixer->Close();
  return 0;
}

int RunToggles(zorvik::IAudioCapturer* mixer, const std::string& mic, const std::string& otherMic,
               const std::string& speakers, int seconds) {
  const size_t comma = speakers.find(',');
  const std::wstring spk[2] = {Widen(speakers.substr(0, comma)), Widen(speakers.substr(comma + 1))};
  const std::wstring mics[2] = {Widen(mic), Widen(otherMic)};
  mixer->StartAudioCapture(false);
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread mixing([&] { blocks = Pull(mixer, nullptr, 1 << 30, false, &stop); });
  const uint64_t until = zorvik::MonotonicMs() + static_cast<uint64_t>(seconds) * 1000;
  int toggles = 0;
  for (; zorvik::MonotonicMs() < until; ++toggles) {
    mixer->EnableYornAudioDevice(toggles % 2 == 0);
    std::wstring name = mics[(toggles / 3) % 2];
    mixer->SwitchMic(&name[0], nullptr);
    std::wstring id = spk[toggles % 2];
    mixer->SwitchSpk(nullptr, &id[0]);
  }
  stop = true;
  mixing.join();
  mixer->EnableYornAudioDevice(false);
  printf("toggles %d blocks %d\n", toggles, blocks.load());
  return 0;
}

}  // namespace

int RunMixerTool(int argc, char** argv, FILE* out) {
  // The test reads the lines while the tool runs.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string name, otherMic, speakers, micFile, loopFile;
  int blocks = 100, muteAt = -1, toggleSeconds = 0;
  bool bypass = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--mixer") continue;
    if (arg == "--name") name = next, ++i;
    else if (arg == "--blocks") blocks = atoi(next), ++i;
    else if (arg == "--mute-loopback-at") muteAt = atoi(next), ++i;
    else if (arg == "--bypass") bypass = true;
    else if (arg == "--toggles") toggleSeconds = atoi(next), ++i;
    else if (arg == "--other-mic") otherMic = next, ++i;
    else if (arg == "--speakers") speakers = next, ++i;
    else if (arg == "--files" && i + 2 < argc) micFile = argv[i + 1], loopFile = argv[i + 2], i += 2;
    else return 2;
  }
  if (!micFile.empty()) return RunFiles(micFile.c_str(), loopFile.c_str(), out);
  std::wstring wide = Widen(name);
  zorvik::IAudioCapturer* mixer = zorvik::CreateAudioCap(zorvik::EAudSource_Mixed, &wide[0]);
  if (!mixer || !mixer->IsMixer()) {
    printf("no mixer\n");
    if (mixer) mixer->Close();
    return 1;
  }
  int result = 0;
  if (toggleSeconds > 0) {
    result = RunToggles(mixer, name, otherMic, speakers, toggleSeconds);
  } else {
    if (bypass) printf("bypass %d\n", mixer->EnableYornAudioDevice(true) ? 1 : 0);
    mixer->StartAudioCapture(false);
    const int before = muteAt >= 0 ? std::min(muteAt, blocks) : blocks;
    int delivered = Pull(mixer, out, before, true);
    if (muteAt >= 0) {
      mixer->MuteAudio(zorvik::EAudSource_Loopback, true);
      printf("muted\n");
      delivered += Pull(mixer, out, blocks - before, true);
    }
    printf("delivered %d\n", delivered);
    fflush(stdout);
    fflush(out);
    // The bypass keeps playing until the test has heard it.
    std::atomic<bool> stop{false};
    std::thread drain([&] { Pull(mixer, nullptr, 1 << 30, false, &stop); });
    std::string line;
    std::getline(std::cin, line);
    stop = true;
    drain.join();
    mixer->StopAudioCapture();
  }
  mixer->Close();
  return result;
}
