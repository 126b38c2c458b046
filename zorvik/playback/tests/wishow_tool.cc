// Drives the decoder and renderer on files for the Python tests, which
// judge the pictures and the sound with ffmpeg, ffprobe, sox and numpy.
//   decode IN.264 OUT          decoder mode; OUT.nv12 (tight NV12 pictures)
//                              and OUT.txt ("w h pts" lines, then a summary)
//   play V.264 A.aac OUTDIR [--pull] [--mute] [--pause-at N --pause-ms M]
//                              play mode on the default sink; OUTDIR gets
//                              callbacks.i420, callbacks.txt, pulled.yv12,
//                              pulled.txt and summary.txt
//   seek V.264 A.aac OUTDIR    seeks after two seconds and feeds P frames
//                              before the next IDR picture
//   pcm SINK S16.raw           PCM on SINK in 1920-byte chunks
//   starve SINK                a live PCM source (the pump's player) fed
//                              10 ms every 10 ms with a 300-ms gap; the
//                              player's queued packets before and after
//   live A.aac on|off [steady|stall|cap|dip] AAC of a live stream (option 9 on
//                              or off): 2 s fed while the decoder waits
//                              paused for its start, then the rest at the
//                              stream's pace with a 150-ms gap and its
//                              catch-up burst each second (steady: without;
//                              stall: without, but for one 1-s stall 4 s
//                              after the start, its backlog then at once;
//                              cap: for 5 s from then a fifth of the pace,
//                              then its backlog at once; dip: steady but
//                              for one 200-ms gap 4 s after the start, its
//                              backlog then at once); the fewest and
//                              most packets queued in the last second, the
//                              starves and the packets dropped as stale (in
//                              all, and since the stall or the cap began),
//                              and with cap the most queued from 2 s after
//                              its end and the packets dropped since it
//                              began that came late and in time, with dip
//                              the most queued from 3 s to 8 s after it
//   clock SINK                 the output queue alone, 30 times: opened
//                              and paused for 300 ms without data, then
//                              started with three 20-ms PCM buffers; how
//                              often all three came back at once
//   noserver V.264 A.aac       with no sound server reachable
//   rt                         CreateWiShow2 with raised priority
// Every wait is bounded; results are "key value" lines on stdout.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vx_utility/logging.h"
#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/playback/avf_player.h"
#include "zorvik/playback/tests/wishow_files.h"
#include "zorvik/playback/wishow.h"

namespace zorvik {
namespace testing {
namespace {

using Clock = std::chrono::steady_clock;
using vxrtc::PlatformPixelBuffer;

constexpr int64_t kSecond = 10000000;
constexpr int64_t kFramePeriod = kSecond / 24;
constexpr auto kBound = std::chrono::seconds(60);

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Counts log lines that hold a text, or adds up the number that follows
// it, and copies every line to stderr.
class LineCounter : public vx_utility::LogSink {
 public:
  explicit LineCounter(const char* needle, bool sum = false, bool echo = true)
      : m_needle(needle), m_sum(sum), m_echo(echo) {}
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity) override {
    if (m_echo) fputs(text, stderr);
    const char* at = strstr(text, m_needle);
    if (at) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_count += m_sum ? atoi(at + strlen(m_needle)) : 1;
      m_last = text;
      m_changed.notify_all();
    }
  }
  void SetDumpScopeLog(bool) override {}
  int count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
  }
  bool WaitFor(int count, std::string* last) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool seen = m_changed.wait_for(lock, kBound, [&] { return m_count >= count; });
    if (last) *last = m_last;
    return seen;
  }

 private:
  const char* m_needle;
  bool m_sum;
  bool m_echo;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_count = 0;
  std::string m_last;
};

// The time spans of the live audio the decoder dropped, from its log.
class DropSpans : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity) override {
    const char* at = strstr(text, "live audio dropped ");
    const char* times = at ? strstr(at, ", times ") : nullptr;
    long long first = 0;
    long long last = 0;
    if (!times || sscanf(times, ", times %lld to %lld", &first, &last) != 2) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_spans.emplace_back(first, last);
  }
  void SetDumpScopeLog(bool) override {}
  std::vector<std::pair<int64_t, int64_t>> spans() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_spans;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::pair<int64_t, int64_t>> m_spans;
};

// Several sinks on one log: the first echoes the lines, the others only count.
class CounterPair : public vx_utility::LogSink {
 public:
  CounterPair(LineCounter* first, LineCounter* second, vx_utility::LogSink* third = nullptr)
      : m_first(first), m_second(second), m_third(third) {}
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity severity) override {
    m_first->OnLogMessage(text, severity);
    m_second->OnLogMessage(text, severity);
    if (m_third) m_third->OnLogMessage(text, severity);
  }
  void SetDumpScopeLog(bool) override {}

 private:
  LineCounter* m_first;
  LineCounter* m_second;
  vx_utility::LogSink* m_third;
};

void WriteTight(const PlatformPixelBuffer& picture, const int order[], FILE* out) {
  PlatformPixelBuffer::Geometry geometry;
  PlatformPixelBuffer::GetGeometry(picture.format(), picture.width(), picture.height(), &geometry);
  for (int i = 0; i < geometry.planes; ++i) {
    const int plane = order[i];
    for (int row = 0; row < geometry.rows[plane]; ++row) {
      fwrite(picture.PlaneData(plane) + static_cast<size_t>(row) * picture.PlaneStride(plane), 1,
             static_cast<size_t>(geometry.rowBytes[plane]), out);
    }
  }
}

const int kPlaneOrder[3] = {0, 1, 2};

struct Run {
  IWiShow* player = nullptr;
  FILE* pictures = nullptr;
  FILE* lines = nullptr;
  std::mutex mutex;
  std::condition_variable changed;
  int callbacks = 0;
  int endEvents = 0;
  // Index of the first picture whose lateness counts, and the fed time
  // of picture 0 of this run.
  int64_t firstPts = 0;
  bool decoderMode = false;
  // Pictures timed before this (whole seconds) are not counted: after a
  // seek, one taken before it may still be on its way.
  long long minTime = -1;
};

void OnPicture(void* context, unsigned, void*, unsigned, unsigned char* data, long long time) {
  auto* run = static_cast<Run*>(context);
  auto* picture = reinterpret_cast<PlatformPixelBuffer*>(data);
  if (!run->decoderMode && time < run->minTime) return;
  WriteTight(*picture, kPlaneOrder, run->pictures);
  std::lock_guard<std::mutex> lock(run->mutex);
  if (run->decoderMode) {
    fprintf(run->lines, "%d %d %lld\n", picture->width(), picture->height(), time);
  } else {
    const int64_t due = run->firstPts + run->callbacks * kFramePeriod;
    const long long position = run->player->GetPlayingPosition();
    fprintf(run->lines, "%d %lld %.3f\n", run->callbacks, time, static_cast<double>(position - due) / 10000.0);
  }
  ++run->callbacks;
  run->changed.notify_all();
}

void OnEvent(void* context, EvPlayer_Notify_ID id, unsigned a, unsigned b, void* p) {
  auto* run = static_cast<Run*>(context);
  std::lock_guard<std::mutex> lock(run->mutex);
  if (id == vPlayer_Notify_End && a == 1 && b == 0 && !p) ++run->endEvents;
  run->changed.notify_all();
}

bool WaitCallbacks(Run* run, int count) {
  std::unique_lock<std::mutex> lock(run->mutex);
  return run->changed.wait_for(lock, kBound, [&] { return run->callbacks >= count; });
}

bool WaitEnd(Run* run) {
  std::unique_lock<std::mutex> lock(run->mutex);
  return run->changed.wait_for(lock, kBound, [&] { return run->endEvents >= 1; });
}

struct Media {
  std::vector<AccessUnit> video;
  std::vector<std::vector<uint8_t>> audio;
};

bool LoadMedia(const char* videoPath, const char* audioPath, Media* media) {
  std::vector<uint8_t> bytes;
  if (videoPath) {
    if (!ReadFileBytes(videoPath, &bytes)) return false;
    media->video = SplitAccessUnits(bytes);
  }
  if (audioPath) {
    if (!ReadFileBytes(audioPath, &bytes)) return false;
    media->audio = SplitAdtsFrames(bytes);
  }
  return true;
}

int64_t AudioPts(size_t index, const std::vector<uint8_t>& frame) {
  const int rate = (frame[2] == 0x50) ? 44100 : 48000;
  return static_cast<int64_t>(index) * 1024 * kSecond / rate;
}

// Feeds video units [v0, v1) and audio frames [a0, a1) in time order.
void FeedInterleaved(IWiShow* player, Media& media, size_t v0, size_t v1, size_t a0, size_t a1, int* refused) {
  size_t v = v0;
  size_t a = a0;
  while (v < v1 || a < a1) {
    const int64_t vt = v < v1 ? static_cast<int64_t>(v) * kFramePeriod : INT64_MAX;
    const int64_t at = a < a1 ? AudioPts(a, media.audio[a]) : INT64_MAX;
    if (vt <= at) {
      if (!player->FeedVideoData(media.video[v].bytes.data(), static_cast<unsigned>(media.video[v].bytes.size()), vt))
        ++*refused;
      ++v;
    } else {
      if (!player->FeedAudioData(media.audio[a].data(), static_cast<unsigned>(media.audio[a].size()), at))
        ++*refused;
      ++a;
    }
  }
}

FILE* OpenOut(const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) fprintf(stderr, "cannot write %s\n", path.c_str());
  return f;
}

int Decode(const char* in, const std::string& out) {
  Media media;
  if (!LoadMedia(in, nullptr, &media)) return 2;
  Run run;
  run.decoderMode = true;
  run.pictures = OpenOut(out + ".nv12");
  run.lines = OpenOut(out + ".txt");
  if (!run.pictures || !run.lines) return 2;
  AVFPlayer* player = AVFPlayer::Create(0, kVideoFormatDecoderMode, nullptr, &OnPicture, &run, false, false);
  if (!player) return 3;
  run.player = player;
  int refused = 0;
  for (size_t i = 0; i < media.video.size(); ++i) {
    if (!player->FeedVideoData(media.video[i].bytes.data(), static_cast<unsigned>(media.video[i].bytes.size()),
                               static_cast<int64_t>(i) * kFramePeriod))
      ++refused;
  }
  player->FlushData(0);
  int flushedAfter = 0;
  {
    std::lock_guard<std::mutex> lock(run.mutex);
    flushedAfter = run.callbacks;
  }
  player->StopStreaming();
  player->CloseWiShow();
  fclose(run.pictures);
  fclose(run.lines);
  printf("fed %zu\nrefused %d\nflushed_after %d\ncallbacks %d\n", media.video.size(), refused, flushedAfter,
         run.callbacks);
  return 0;
}

// Pulls pictures the way a renderer's presenter does, holding its own
// reference until told to let go (after the owner closed the player).
class Presenter {
 public:
  Presenter(IVideoSource* source, FILE* out, FILE* lines) : m_source(source), m_out(out), m_lines(lines) {
    m_source->retain();
    m_thread = std::thread([this] { Loop(); });
  }
  // Returns the count release gave after the owner had closed.
  int Finish(IWiShow* owner) {
    m_stop = true;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_stopped; });
    lock.unlock();
    owner->CloseWiShow();
    // The player's threads hold a reference while they call out; wait
    // (bounded) until only ours is left, so the count below tells a leaked
    // reference from a callback still in flight.
    for (int i = 0; i < 1000; ++i) {
      const int count = m_source->retain();
      m_source->release();
      if (count <= 2) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    _VIDEO_MEDIATYPE type;
    m_source->getMediaType(&type);
    m_source->hasNewSample(m_source->getTime());
    const int left = m_source->release();
    m_thread.join();
    return left;
  }
  int pulled() const { return m_pulled; }

 private:
  void Loop() {
    while (!m_stop) {
      const double t = m_source->getTime();
      _VIDEO_FRAME frame;
      if (m_source->hasNewSample(t) && m_source->getSample(&frame)) {
        const auto* base = static_cast<const uint8_t*>(frame.data);
        const int rows[3] = {frame.height, (frame.height + 1) / 2, (frame.height + 1) / 2};
        const int widths[3] = {frame.width, (frame.width + 1) / 2, (frame.width + 1) / 2};
        for (int p = 0; p < 3; ++p) {
          for (int r = 0; r < rows[p]; ++r) {
            fwrite(base + frame.planeOffset[p] + static_cast<int64_t>(r) * frame.pitch[p], 1,
                   static_cast<size_t>(widths[p]), m_out);
          }
        }
        fprintf(m_lines, "%d %d %.0f\n", frame.width, frame.height, frame.sampleTime);
        m_source->delSample(&frame);
        ++m_pulled;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = true;
    m_changed.notify_all();
  }

  IVideoSource* m_source;
  FILE* m_out;
  FILE* m_lines;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_pulled{0};
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_stopped = false;
  std::thread m_thread;
};

struct PlayOptions {
  bool pull = false;
  bool mute = false;
  int pauseAt = -1;
  int pauseMs = 0;
};

int Play(const char* videoPath, const char* audioPath, const std::string& dir, const PlayOptions& options) {
  Media media;
  if (!LoadMedia(videoPath, audioPath, &media)) return 2;
  Run run;
  run.pictures = OpenOut(dir + "/callbacks.i420");
  run.lines = OpenOut(dir + "/callbacks.txt");
  FILE* pulled = OpenOut(dir + "/pulled.yv12");
  FILE* pulledLines = OpenOut(dir + "/pulled.txt");
  if (!run.pictures || !run.lines || !pulled || !pulledLines) return 2;
  IWiShow* player = CreateWiShow(nullptr, 1, 1, nullptr, &OnPicture, &run, nullptr, nullptr, false, false);
  if (!player) return 3;
  run.player = player;
  player->SetWiShowOption(kWiShowOptionEventCallback, reinterpret_cast<void*>(&OnEvent));
  player->StartStreaming();
  // Run on a running player changes nothing.
  player->Run();
  if (options.mute) player->Mute();
  std::unique_ptr<Presenter> presenter;
  if (options.pull) {
    presenter.reset(new Presenter(static_cast<AVFPlayer*>(player)->getVideoSource(), pulled, pulledLines));
  }
  std::thread pauser;
  if (options.pauseAt >= 0) {
    pauser = std::thread([&] {
      if (!WaitCallbacks(&run, options.pauseAt)) return;
      player->Pause();
      player->Pause();
      // The pause itself is what is tested: its length is the scenario.
      std::this_thread::sleep_for(std::chrono::milliseconds(options.pauseMs));
      player->Run();
      player->Run();
    });
  }
  int refused = 0;
  FeedInterleaved(player, media, 0, media.video.size(), 0, media.audio.size(), &refused);
  player->FeedVideoData(nullptr, 0, 0);
  player->FeedAudioData(nullptr, 0, 0);
  const bool ended = WaitEnd(&run);
  const bool allPictures = WaitCallbacks(&run, static_cast<int>(media.video.size()));
  if (pauser.joinable()) pauser.join();
  const bool muted = player->IsMute();
  int left = -1;
  if (presenter) {
    left = presenter->Finish(player);
  } else {
    player->CloseWiShow();
  }
  std::lock_guard<std::mutex> lock(run.mutex);
  printf("fed %zu %zu\nrefused %d\nended %d\nall_pictures %d\ncallbacks %d\nend_events %d\nmuted %d\n",
         media.video.size(), media.audio.size(), refused, ended, allPictures, run.callbacks, run.endEvents, muted);
  if (presenter) printf("pulled %d\npresenter_release %d\n", presenter->pulled(), left);
  fclose(run.pictures);
  fclose(run.lines);
  fclose(pulled);
  fclose(pulledLines);
  return 0;
}

int Seek(const char* videoPath, const char* audioPath, const std::string& dir) {
  Media media;
  if (!LoadMedia(videoPath, audioPath, &media)) return 2;
  // Two seconds, a seek, the P frames of the third second, then the rest
  // from the IDR picture that starts the fourth.
  const size_t keyAt = 72;
  if (media.video.size() <= keyAt || !media.video[keyAt].idr || media.video[keyAt - 1].idr) return 2;
  LineCounter warnings("not key frame after seek");
  LineCounter drops("(FillAudioBuffer) dropped ", true);
  struct Both : vx_utility::LogSink {
    LineCounter* a;
    LineCounter* b;
    void OnLogMessage(const char* text, vx_utility::LoggingSeverity s) override {
      a->OnLogMessage(text, s);
      if (strstr(text, "(FillAudioBuffer) dropped ")) b->OnLogMessage(text, s);
    }
    void SetDumpScopeLog(bool) override {}
  } both;
  both.a = &warnings;
  both.b = &drops;
  SetLogSink(&both);
  Run run;
  run.pictures = OpenOut(dir + "/callbacks.i420");
  run.lines = OpenOut(dir + "/callbacks.txt");
  if (!run.pictures || !run.lines) return 2;
  IWiShow* player = CreateWiShow(nullptr, 1, 1, nullptr, &OnPicture, &run, nullptr, nullptr, false, false);
  if (!player) return 3;
  run.player = player;
  player->SetWiShowOption(kWiShowOptionEventCallback, reinterpret_cast<void*>(&OnEvent));
  player->StartStreaming();
  auto audioIndex = [&](int64_t pts) {
    size_t a = 0;
    while (a < media.audio.size() && AudioPts(a, media.audio[a]) < pts) ++a;
    return a;
  };
  int refused = 0;
  const size_t a2 = audioIndex(48 * kFramePeriod);
  const size_t a3 = audioIndex(keyAt * kFramePeriod);
  FeedInterleaved(player, media, 0, 48, 0, a2, &refused);
  if (!WaitCallbacks(&run, 24)) return 4;
  const long long seekTo = 48 * kFramePeriod;
  const long long playedBeforeSeek = player->GetPlayingPosition();
  player->SeekToPosition(seekTo);
  {
    std::lock_guard<std::mutex> lock(run.mutex);
    run.callbacks = 0;
    run.firstPts = keyAt * kFramePeriod;
    run.minTime = keyAt * kFramePeriod / kSecond;
  }
  fprintf(run.lines, "seek\n");
  FeedInterleaved(player, media, 49, keyAt, a2, a3, &refused);
  // The audio thread holds the newest three packets while it waits.
  std::string dropLine;
  const int heldBack = static_cast<int>(a3 - a2);
  const bool dropped = drops.WaitFor(heldBack - 3, &dropLine);
  const int warned = warnings.count();
  const long long positionBefore = player->GetPlayingPosition();
  FeedInterleaved(player, media, keyAt, media.video.size(), a3, media.audio.size(), &refused);
  player->FeedAudioData(nullptr, 0, 0);
  const bool ended = WaitEnd(&run);
  const bool allPictures = WaitCallbacks(&run, static_cast<int>(media.video.size() - keyAt));
  const long long positionEnd = player->GetPlayingPosition();
  player->CloseWiShow();
  SetLogSink(nullptr);
  std::lock_guard<std::mutex> lock(run.mutex);
  printf("refused %d\nwarnings %d\np_frames_fed %zu\naudio_fed_waiting %d\ndropped %d\ndropped_total %d\n",
         refused, warned, keyAt - 49, heldBack, dropped, drops.count());
  printf("played_before_seek_ms %.3f\n", static_cast<double>(playedBeforeSeek) / 10000.0);
  printf("position_at_seek_ms %.3f\nplayed_after_seek_ms %.3f\naudio_after_key_ms %.3f\n",
         static_cast<double>(positionBefore - seekTo) / 10000.0, static_cast<double>(positionEnd - seekTo) / 10000.0,
         static_cast<double>(AudioPts(media.audio.size(), media.audio[0]) - AudioPts(a3, media.audio[0])) / 10000.0);
  printf("ended %d\nall_pictures %d\ncallbacks_after_seek %d\n", ended, allPictures, run.callbacks);
  fclose(run.pictures);
  fclose(run.lines);
  return 0;
}

int Pcm(const char* sink, const char* path) {
  std::vector<uint8_t> pcm;
  if (!ReadFileBytes(path, &pcm)) return 2;
  SAudioDescriptor pcmFormat = {kAudioFormatPcm, 48000, 16, 2};
  IWiShow* player = CreateWiShow(nullptr, 0, 0, &pcmFormat, nullptr, nullptr, nullptr, nullptr, false, false);
  if (!player) return 3;
  unsigned char chunk[1920] = {};
  printf("before_option %d\n", player->FeedAudioData(0, chunk, sizeof(chunk), 0));
  printf("null_value %d\n", player->SetWiShowOption(kWiShowOptionOutputDevice, nullptr));
  const char* name = sink;
  printf("option %d\n", player->SetWiShowOption(kWiShowOptionOutputDevice, &name));
  int refused = 0;
  for (size_t at = 0; at + 1920 <= pcm.size(); at += 1920) {
    if (!player->FeedAudioData(0, pcm.data() + at, 1920, 0)) ++refused;
  }
  printf("refused %d\n", refused);
  // Done when the stream has played what was fed (its clock may stop a
  // sink latency short of the end).
  const long long duration = static_cast<long long>(pcm.size() / 4) * kSecond / 48000 - kSecond / 4;
  const auto start = Clock::now();
  bool played = false;
  while (Clock::now() - start < kBound) {
    if (player->GetPlayingPosition() >= duration) {
      played = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  printf("played %d\n", played);
  player->CloseWiShow();
  return 0;
}

// The fewest and the most packets queued while feeding for the given time.
struct Backlog {
  size_t least = SIZE_MAX;
  size_t most = 0;
};

Backlog FeedLive(AVFPlayer* player, Clock::time_point* next, int chunks, int watchFrom) {
  unsigned char chunk[1920] = {};
  Backlog backlog;
  for (int i = 0; i < chunks; ++i) {
    std::this_thread::sleep_until(*next);
    *next += std::chrono::milliseconds(10);
    player->FeedAudioData(0, chunk, sizeof(chunk), 0);
    if (i < watchFrom) continue;
    const size_t queued = player->QueuedAudioPackets();
    backlog.least = std::min(backlog.least, queued);
    backlog.most = std::max(backlog.most, queued);
  }
  return backlog;
}

int Starve(const char* sink) {
  SAudioDescriptor pcmFormat = {kAudioFormatPcm, 48000, 16, 2};
  AVFPlayer* player = AVFPlayer::Create(0, kVideoFormatNone, &pcmFormat, nullptr, nullptr, false, true);
  if (!player) return 3;
  const char* name = sink;
  printf("option %d\n", player->SetWiShowOption(kWiShowOptionOutputDevice, &name));
  Clock::time_point next = Clock::now();
  const Backlog before = FeedLive(player, &next, 150, 50);
  // Nothing for 300 ms: the output runs dry.
  next += std::chrono::milliseconds(300);
  const Backlog after = FeedLive(player, &next, 250, 150);
  printf("before_least %zu\nbefore_most %zu\nafter_least %zu\nafter_most %zu\n", before.least, before.most,
         after.least, after.most);
  player->CloseWiShow();
  return 0;
}

enum class LiveLink { kJittery, kSteady, kStall, kCap, kDip };

int Live(const char* audioPath, bool live, LiveLink link) {
  Media media;
  if (!LoadMedia(nullptr, audioPath, &media) || media.audio.size() < 100) return 2;
  const int64_t packet = AudioPts(1, media.audio[0]);
  const int64_t end = AudioPts(media.audio.size(), media.audio[0]);
  LineCounter starves("live audio starved");
  LineCounter dropped("live audio behind, ", true, false);
  DropSpans spans;
  CounterPair sinks(&starves, &dropped, &spans);
  // When each packet came, against its time on the link's own pace.
  std::vector<int64_t> lateness(media.audio.size(), 0);
  SetLogSink(&sinks);
  AVFPlayer* player = AVFPlayer::Create(0, kVideoFormatNone, &kDefaultAudioDescriptor, nullptr, nullptr, false, false);
  if (!player) return 3;
  player->SetWiShowOption(kWiShowOptionLiveStream, &live);
  // As the network player loads: paused until enough has come.
  player->Pause();
  const Clock::time_point start = Clock::now();
  const int64_t startAt = 2 * kSecond;
  size_t least = SIZE_MAX;
  size_t most = 0;
  size_t a = 0;
  bool started = false;
  int droppedBeforeStall = -1;
  size_t mostAfterCap = 0;
  size_t mostAfterDip = 0;
  for (int64_t now = 0; a < media.audio.size(); now += packet) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(now / 10));
    if (!started && now >= startAt) {
      player->StartStreaming();
      started = true;
    }
    // Late in each second nothing comes for 150 ms, then all of it at once.
    const int64_t inSecond = now % kSecond;
    if (link == LiveLink::kJittery && now > startAt && inSecond >= kSecond * 8 / 10 &&
        inSecond < kSecond * 95 / 100) {
      continue;
    }
    const int64_t stallAt = startAt + 4 * kSecond;
    if (link == LiveLink::kStall && now >= stallAt && now < stallAt + kSecond) {
      if (droppedBeforeStall < 0) droppedBeforeStall = dropped.count();
      continue;
    }
    const int64_t dipEnd = stallAt + kSecond / 5;
    if (link == LiveLink::kDip && now >= stallAt && now < dipEnd) continue;
    if (link == LiveLink::kDip && now >= dipEnd + 3 * kSecond && now < dipEnd + 8 * kSecond) {
      mostAfterDip = std::max(mostAfterDip, player->QueuedAudioPackets());
    }
    // What has come by now: under the cap a fifth of the pace.
    int64_t came = now;
    const int64_t capEnd = stallAt + 5 * kSecond;
    if (link == LiveLink::kCap && now >= stallAt) {
      if (droppedBeforeStall < 0) droppedBeforeStall = dropped.count();
      if (now < capEnd) came = stallAt + (now - stallAt) / 5;
      if (now >= capEnd + 2 * kSecond) mostAfterCap = std::max(mostAfterCap, player->QueuedAudioPackets());
    }
    for (; a < media.audio.size() && AudioPts(a, media.audio[a]) <= came; ++a) {
      lateness[a] = now - AudioPts(a, media.audio[a]);
      player->FeedAudioData(media.audio[a].data(), static_cast<unsigned>(media.audio[a].size()),
                            AudioPts(a, media.audio[a]));
    }
    if (now >= end - kSecond) {
      const size_t queued = player->QueuedAudioPackets();
      least = std::min(least, queued);
      most = std::max(most, queued);
    }
  }
  const int starved = starves.count();
  player->CloseWiShow();
  SetLogSink(nullptr);
  printf("packet_ms %.3f\nleast_last_second %zu\nmost_last_second %zu\nstarves %d\ndropped %d\n",
         static_cast<double>(packet) / 10000.0, least, most, starved, dropped.count());
  if (droppedBeforeStall >= 0) printf("dropped_since_stall %d\n", dropped.count() - droppedBeforeStall);
  if (link == LiveLink::kCap) {
    // Dropped since the cap began: what came late, and what came within
    // 100 ms of its time, which should have been heard.
    const int64_t capAt = startAt + 4 * kSecond;
    int late = 0;
    int inTime = 0;
    for (const auto& span : spans.spans()) {
      for (size_t i = 0; i < media.audio.size(); ++i) {
        const int64_t pts = AudioPts(i, media.audio[i]);
        if (pts < span.first || pts > span.second || pts < capAt) continue;
        ++(lateness[i] > kSecond / 10 ? late : inTime);
      }
    }
    printf("most_from_2s_after_cap %zu\nlate_dropped_since_cap %d\nin_time_dropped_since_cap %d\n", mostAfterCap,
           late, inTime);
  }
  if (link == LiveLink::kDip) printf("most_from_3s_after_dip %zu\n", mostAfterDip);
  return 0;
}

int NoServer(const char* videoPath, const char* audioPath) {
  Media media;
  if (!LoadMedia(videoPath, audioPath, &media)) return 2;
  Run run;
  run.pictures = OpenOut("/dev/null");
  run.lines = OpenOut("/dev/null");
  auto start = Clock::now();
  IWiShow* player = CreateWiShow(nullptr, 1, 1, nullptr, &OnPicture, &run, nullptr, nullptr, false, false);
  printf("create_ms %.1f\n", MsSince(start));
  if (!player) return 3;
  run.player = player;
  player->StartStreaming();
  int refused = 0;
  FeedInterleaved(player, media, 0, media.video.size(), 0, media.audio.size(), &refused);
  printf("refused %d\nall_pictures %d\n", refused, WaitCallbacks(&run, static_cast<int>(media.video.size())));
  const char* name = "*";
  start = Clock::now();
  const bool option = player->SetWiShowOption(kWiShowOptionOutputDevice, &name);
  printf("option %d\noption_ms %.1f\n", option, MsSince(start));
  player->CloseWiShow();
  fclose(run.pictures);
  fclose(run.lines);
  return 0;
}

// Opens a PCM output on sink, holds it paused for 300 ms without data,
// starts it with three 20-ms buffers and waits for them to come back: true
// when they came back together, which only a stream that ran dry does.
bool ReturnedTogether(const char* sink, int* failures) {
  std::string error;
  std::shared_ptr<AudioOutputQueue> queue = AudioOutputQueue::Create(StereoPcm48k(), sink, false, &error);
  if (!queue) {
    fprintf(stderr, "no output: %s\n", error.c_str());
    ++*failures;
    return false;
  }
  queue->Pause();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  queue->Start();
  AudioOutputBuffer buffers[3];
  for (AudioOutputBuffer& buffer : buffers) {
    buffer.size = 3840;
    memset(buffer.data.data(), 0, buffer.size);
    double at = 0;
    queue->Enqueue(&buffer, &at);
  }
  size_t back = 0;
  size_t mostAtOnce = 0;
  std::vector<AudioOutputBuffer*> done;
  const auto start = Clock::now();
  while (back < 3 && MsSince(start) < 60000) {  // hang guard
    done.clear();
    queue->Reap(&done);
    back += done.size();
    mostAtOnce = std::max(mostAtOnce, done.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (back < 3) ++*failures;
  std::vector<AudioOutputBuffer*> returned;
  queue->Stop(true, &returned);
  return mostAtOnce == 3;
}

int OutputClock(const char* sink) {
  int together = 0;
  int failures = 0;
  for (int i = 0; i < 30; ++i) together += ReturnedTogether(sink, &failures);
  printf("cycles 30\ntogether %d\nfailures %d\n", together, failures);
  return 0;
}

int Realtime() {
  const auto start = Clock::now();
  IWiShow* player = CreateWiShow2(nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, false, false, true);
  printf("created %d\ncreate_ms %.1f\n", player != nullptr, MsSince(start));
  if (player) player->CloseWiShow();
  return 0;
}

}  // namespace
}  // namespace testing
}  // namespace zorvik

int main(int argc, char** argv) {
  using namespace zorvik::testing;
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "decode" && argc == 4) return Decode(argv[2], argv[3]);
  if (mode == "play" && argc >= 5) {
    PlayOptions options;
    for (int i = 5; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--pull") options.pull = true;
      if (arg == "--mute") options.mute = true;
      if (arg == "--pause-at" && i + 1 < argc) options.pauseAt = atoi(argv[++i]);
      if (arg == "--pause-ms" && i + 1 < argc) options.pauseMs = atoi(argv[++i]);
    }
    return Play(argv[2], argv[3], argv[4], options);
  }
  if (mode == "seek" && argc == 5) return Seek(argv[2], argv[3], argv[4]);
  if (mode == "pcm" && argc == 4) return Pcm(argv[2], argv[3]);
  if (mode == "starve" && argc == 3) return Starve(argv[2]);
  if (mode == "live" && argc >= 4 && argc <= 5) {
    const std::string link = argc == 5 ? argv[4] : "";
    if (link.empty()) return Live(argv[2], std::string(argv[3]) == "on", LiveLink::kJittery);
    if (link == "steady") return Live(argv[2], std::string(argv[3]) == "on", LiveLink::kSteady);
    if (link == "stall") return Live(argv[2], std::string(argv[3]) == "on", LiveLink::kStall);
    if (link == "cap") return Live(argv[2], std::string(argv[3]) == "on", LiveLink::kCap);
    if (link == "dip") return Live(argv[2], std::string(argv[3]) == "on", LiveLink::kDip);
  }
  if (mode == "clock" && argc == 3) return OutputClock(argv[2]);
  if (mode == "noserver" && argc == 4) return NoServer(argv[2], argv[3]);
  if (mode == "rt") return Realtime();
  fprintf(stderr, "usage: see the head of wishow_tool.cc\n");
  return 1;
}
