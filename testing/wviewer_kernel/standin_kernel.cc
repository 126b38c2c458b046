// Stand-in of the kernel library for the webinar viewer's tests: the network
// player factory and the four log entries. The player records every call;
// the test drives it through the control entries below (ctypes), and its
// own worker thread sends events and pictures read from raw yuv420p files,
// with padded strides, as the real player's threads would.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/playback/player_notify.h"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

using zorvik::EvPlayer_FileType;
using zorvik::EvPlayer_Notify_ID;
using zorvik::EvPlayerQuality;

namespace {

struct Picture {
  std::vector<uint8_t> block;
  uint8_t* planes[3];
  int strides[3];
};

struct PictureSpec {
  std::string path;
  int width = 0;
  int height = 0;
  int count = 0;
  int padding = 0;
  int aspectH = 1;
  int aspectV = 1;
};

class StandinPlayer;

std::mutex g_lock;
std::string g_calls;
StandinPlayer* g_player = nullptr;
long long g_duration = 0;
long long g_position = 0;
int g_failCreate = 0;
unsigned long g_eventsSent = 0;

void Record(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_calls += line;
  g_calls += '\n';
}

std::string Narrow(const wchar_t* text) {
  if (!text) return "(null)";
  std::string out;
  for (; *text; ++text) out += *text < 128 ? static_cast<char>(*text) : '?';
  return out;
}

// NUL-separated texts ended by an empty one, joined with '|'.
std::string NarrowList(const wchar_t* list) {
  if (!list) return "(null)";
  std::string out;
  bool first = true;
  while (*list) {
    if (!first) out += '|';
    out += Narrow(list);
    list += wcslen(list) + 1;
    first = false;
  }
  return out;
}

class StandinPlayer final : public zorvik::IvPlayer {
 public:
  StandinPlayer() : m_worker([this] { Run(); }) {}

  void SetCallback(zorvik::PlayerCallback callback, void* context) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_callback = callback;
    m_context = context;
    Record("SetCallback");
  }
  void SetTarnRtmp(void*) override {}
  void* GetVideoWindow() override { return nullptr; }
  long long GetDuration() override {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_duration;
  }
  long long GetPosition() override {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_position;
  }
  bool SeekToTime(long long time) override {
    Record("SeekToTime " + std::to_string(time));
    std::lock_guard<std::mutex> lock(g_lock);
    return time >= 0 && time <= g_duration;
  }
  long SeekToIndex(int) override { return 0; }
  void FeedNStream(unsigned char*, unsigned int) override {}
  bool EnableNStream(bool enable, EvPlayer_FileType kind) override {
    Record("EnableNStream " + std::to_string(enable) + " " + std::to_string(kind));
    return !enable && kind == zorvik::vPlayer_Type_FLV_L;
  }
  bool PlayVideo(wchar_t* list, EvPlayer_FileType kind, wchar_t* second, unsigned int start) override {
    Record("PlayVideo " + NarrowList(list) + " " + std::to_string(kind) + " " + NarrowList(second) + " " +
           std::to_string(start));
    return list && second && kind >= 2 && kind <= 6;
  }
  bool SetQuality(EvPlayerQuality quality) override {
    Record("SetQuality " + std::to_string(quality));
    return false;
  }
  void SetMienly(zorvik::IMienly*, unsigned int, unsigned int) override {}
  bool Snapshot(wchar_t*) override { return false; }
  bool SetProxy(char* host, unsigned int port, char* user, char* password) override {
    Record(std::string("SetProxy ") + (host ? host : "(null)") + " " + std::to_string(port) + " " +
           (user ? user : "(null)") + " " + (password ? password : "(null)"));
    return true;
  }
  void Pause() override { Record("Pause"); }
  void Resume() override { Record("Resume"); }
  void Stop() override {
    Record("Stop");
    std::lock_guard<std::mutex> lock(m_lock);
    m_streaming = false;
  }
  void ReleaseVPlayer() override {
    Record("ReleaseVPlayer");
    {
      std::lock_guard<std::mutex> lock(g_lock);
      if (g_player == this) g_player = nullptr;
    }
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_exit = true;
    }
    m_wake.notify_all();
    m_worker.join();
    delete this;
  }
  void SetQualityMonitor(zorvik::IQuality*) override {}
  void Mute() override { Record("Mute"); }
  void Unmute() override { Record("Unmute"); }
  bool IsMute() override { return false; }

  // Runs |task| on the worker and waits for it.
  void RunOnWorker(std::function<void()> task) {
    std::mutex doneLock;
    std::condition_variable doneWake;
    bool done = false;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_tasks.push_back([&] {
        task();
        std::lock_guard<std::mutex> inner(doneLock);
        done = true;
        doneWake.notify_all();
      });
    }
    m_wake.notify_all();
    std::unique_lock<std::mutex> wait(doneLock);
    doneWake.wait(wait, [&] { return done; });
  }

  void StartStream(const PictureSpec& spec) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_stream = spec;
      m_streaming = true;
    }
    m_wake.notify_all();
  }

  void Send(EvPlayer_Notify_ID id, unsigned a, unsigned b, void* data) {
    zorvik::PlayerCallback callback;
    void* context;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      callback = m_callback;
      context = m_context;
    }
    if (callback) callback(context, id, a, b, data);
    std::lock_guard<std::mutex> lock(g_lock);
    ++g_eventsSent;
  }

  // Sends the file's pictures (looping) until |count| went out; 0 when the
  // file holds no whole picture.
  int SendPictures(const PictureSpec& spec) {
    const int cw = (spec.width + 1) / 2;
    const int ch = (spec.height + 1) / 2;
    const size_t frameBytes = static_cast<size_t>(spec.width) * spec.height + 2 * static_cast<size_t>(cw) * ch;
    FILE* file = std::fopen(spec.path.c_str(), "rb");
    if (!file) return 0;
    std::vector<uint8_t> raw(frameBytes);
    int sent = 0;
    while (sent < spec.count) {
      if (std::fread(raw.data(), 1, frameBytes, file) != frameBytes) {
        if (sent == 0 && std::ftell(file) < static_cast<long>(frameBytes)) break;
        std::rewind(file);
        continue;
      }
      SendPicture(raw.data(), spec);
      ++sent;
    }
    std::fclose(file);
    return sent;
  }

 private:
  ~StandinPlayer() = default;

  static void FreePicture(void* context) { delete static_cast<Picture*>(context); }

  void SendPicture(const uint8_t* raw, const PictureSpec& spec) {
    const int widths[3] = {spec.width, (spec.width + 1) / 2, (spec.width + 1) / 2};
    const int heights[3] = {spec.height, (spec.height + 1) / 2, (spec.height + 1) / 2};
    Picture* picture = new Picture;
    size_t total = 0;
    for (int i = 0; i < 3; ++i) {
      picture->strides[i] = widths[i] + spec.padding;
      total += static_cast<size_t>(picture->strides[i]) * heights[i];
    }
    // Padding bytes are 0xEE, so a copy that keeps them shows.
    picture->block.assign(total, 0xEE);
    uint8_t* next = picture->block.data();
    for (int i = 0; i < 3; ++i) {
      picture->planes[i] = next;
      for (int row = 0; row < heights[i]; ++row) {
        std::memcpy(next + static_cast<size_t>(row) * picture->strides[i], raw, widths[i]);
        raw += widths[i];
      }
      next += static_cast<size_t>(picture->strides[i]) * heights[i];
    }
    vxrtc::PlatformPixelBuffer* buffer = vxrtc::PlatformPixelBuffer::Wrap(
        vxrtc::kPixelFormatI420, spec.width, spec.height, picture->planes, picture->strides, &FreePicture, picture);
    if (!buffer) {
      delete picture;
      return;
    }
    buffer->SetPixelAspectRatio(spec.aspectH, spec.aspectV);
    zorvik::SvPlayerFrame frame{0, 0, 0, reinterpret_cast<unsigned long long>(buffer), 0};
    Send(zorvik::vPlayer_Notify_VideoFrame, 0, sizeof(frame), &frame);
    buffer->Release();
  }

  void Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_exit) {
      if (!m_tasks.empty()) {
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task();
        lock.lock();
        continue;
      }
      if (m_streaming) {
        PictureSpec spec = m_stream;
        spec.count = 1;
        lock.unlock();
        SendPictures(spec);
        Send(zorvik::vPlayer_Notify_Buffering, 1, 0, nullptr);
        lock.lock();
        continue;
      }
      m_wake.wait(lock);
    }
  }

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_tasks;
  zorvik::PlayerCallback m_callback = nullptr;
  void* m_context = nullptr;
  bool m_exit = false;
  bool m_streaming = false;
  PictureSpec m_stream;
  std::thread m_worker;
};

StandinPlayer* CurrentPlayer() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_player;
}

}  // namespace

STANDIN_EXPORT zorvik::IvPlayer* CreateNPlayerWithEVR(void* p, void* q) {
  Record(std::string("CreateNPlayerWithEVR ") + (p ? "p" : "0") + " " + (q ? "q" : "0"));
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_failCreate) return nullptr;
  g_player = new StandinPlayer;
  return g_player;
}

STANDIN_EXPORT bool SetLogMode(wchar_t* path, bool keepInMemory, bool console) {
  Record("SetLogMode " + Narrow(path) + " " + std::to_string(keepInMemory) + " " + std::to_string(console));
  return true;
}

STANDIN_EXPORT bool SetDebugDestination(bool toMemory) {
  Record("SetDebugDestination " + std::to_string(toMemory));
  return true;
}

STANDIN_EXPORT void CloseDebugFile(wchar_t* path) { Record("CloseDebugFile " + Narrow(path)); }

STANDIN_EXPORT bool OutputDbgMsgW(const wchar_t* text, unsigned length) {
  Record("OutputDbgMsgW " + Narrow(text) + " " + std::to_string(length));
  return text && length;
}

// Control entries for the tests.

// The calls recorded since the last reset, one a line, into |buffer|;
// returns the full length.
STANDIN_EXPORT int standin_kernel_calls(char* buffer, int size) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (buffer && size > 0) {
    const size_t n = std::min(g_calls.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, g_calls.data(), n);
    buffer[n] = 0;
  }
  return static_cast<int>(g_calls.size());
}

STANDIN_EXPORT void standin_kernel_reset(void) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_calls.clear();
  g_duration = 0;
  g_position = 0;
  g_failCreate = 0;
  g_eventsSent = 0;
}

STANDIN_EXPORT void standin_kernel_set_times(long long duration, long long position) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_duration = duration;
  g_position = position;
}

STANDIN_EXPORT void standin_kernel_fail_create(int fail) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_failCreate = fail;
}

STANDIN_EXPORT unsigned long standin_kernel_events_sent(void) {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_eventsSent;
}

// Sends one event from the current player's thread and waits for it; false
// without a player.
STANDIN_EXPORT int standin_kernel_send_event(int id, unsigned a, unsigned b) {
  StandinPlayer* player = CurrentPlayer();
  if (!player) return 0;
  player->RunOnWorker([=] { player->Send(static_cast<EvPlayer_Notify_ID>(id), a, b, nullptr); });
  return 1;
}

// Sends |count| pictures of a raw yuv420p file from the player's thread and
// waits for them; returns how many went out.
STANDIN_EXPORT int standin_kernel_send_pictures(const char* path, int width, int height, int count, int padding,
                                                int aspectH, int aspectV) {
  StandinPlayer* player = CurrentPlayer();
  if (!player || !path || width < 1 || height < 1 || padding < 0) return 0;
  PictureSpec spec{path, width, height, count, padding, aspectH, aspectV};
  int sent = 0;
  player->RunOnWorker([&] { sent = player->SendPictures(spec); });
  return sent;
}

// Pictures and buffering events without end, until Stop or ReleaseVPlayer.
STANDIN_EXPORT int standin_kernel_start_stream(const char* path, int width, int height, int padding) {
  StandinPlayer* player = CurrentPlayer();
  if (!player || !path) return 0;
  player->StartStream(PictureSpec{path, width, height, 1, padding, 1, 1});
  return 1;
}
