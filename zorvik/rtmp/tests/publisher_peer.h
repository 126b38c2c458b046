// The live publisher against the scripted Python server: synthetic H.264
// and silent AAC frames, and the media messages the server saw.
#ifndef ZORVIK_RTMP_TESTS_PUBLISHER_PEER_H_
#define ZORVIK_RTMP_TESTS_PUBLISHER_PEER_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zorvik/rtmp/publisher_data.h"
#include "zorvik/rtmp/tarn_rtmp_impl.h"
#include "zorvik/rtmp/tests/scripted_server.h"

namespace zorvik_rtmp_test {

// An access unit: an IDR frame with SPS and PPS, or an inter frame, padded
// to `size` bytes.
inline std::string SyntheticFrame(bool idr, size_t size = 64) {
  std::string f = idr ? std::string("\0\0\0\1\x67\x64\x00\x1f\xac\xd9\0\0\0\1\x68\xeb\xe3\0\0\1\x65\x88", 22)
                      : std::string("\0\0\0\1\x41\x9a", 6);
  if (f.size() < size) f.append(size - f.size(), '\x55');
  return f;
}

inline bool FeedVideoFrame(zorvik::ITarnRtmp* p, bool idr, int64_t time, size_t size = 64) {
  std::string f = SyntheticFrame(idr, size);
  return p->FeedVideo(reinterpret_cast<uint8_t*>(&f[0]), static_cast<uint32_t>(f.size()), time);
}

inline bool FeedSilence(zorvik::ITarnRtmp* p, int64_t time) {
  return p->FeedAudio(const_cast<uint8_t*>(zorvik::g_Silence_AAC_ADTS48), zorvik::kSilenceFrameSize, time);
}

struct PeerMessage {
  int type = 0;
  uint32_t ts = 0;
  size_t length = 0;
  std::string head;  // first bytes, hex
  double at = 0;     // the server's monotonic seconds
  bool Media(int t, const char* prefix) const { return type == t && head.compare(0, 4, prefix) == 0; }
};

// The "MSG" lines of the server's output.
inline std::vector<PeerMessage> PeerMessages(const std::string& lines) {
  std::vector<PeerMessage> out;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    PeerMessage m;
    char head[64] = {0};
    unsigned ts = 0;
    if (sscanf(line.c_str(), "MSG %d %u %zu %63s %lf", &m.type, &ts, &m.length, head, &m.at) == 5) {
      m.ts = ts;
      m.head = head;
      out.push_back(m);
    }
  }
  return out;
}

inline constexpr int64_t kFrame = 416667;  // 24 fps
inline constexpr int64_t kAudioFrame = 213333;

// Feeds a 1500 kbit/s stream at the pace of its times: a 30 kB key frame
// and 6 kB pictures every half second (the output rate is measured on
// messages above 25 kB), silent audio alongside.
class RealTimeFeed {
 public:
  explicit RealTimeFeed(zorvik::ITarnRtmp* publisher)
      : publisher_(publisher), start_(std::chrono::steady_clock::now()) {}
  // The next picture, and the audio up to its time, once that time has come.
  void Next() {
    const int64_t t = frames_ * kFrame;
    std::this_thread::sleep_until(start_ + std::chrono::microseconds(t / 10));
    for (; audio_ <= t; audio_ += kAudioFrame) FeedSilence(publisher_, audio_);
    FeedVideoFrame(publisher_, frames_ % 12 == 0, t, frames_ % 12 == 0 ? 30000 : 6000);
    ++frames_;
  }
  double Elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

 private:
  zorvik::ITarnRtmp* publisher_;
  std::chrono::steady_clock::time_point start_;
  int64_t frames_ = 0;
  int64_t audio_ = 0;
};

inline std::string PeerUrl(const ScriptedServer& server, const std::string& path = "live/stream") {
  return "rtmp://127.0.0.1:" + std::to_string(server.port()) + "/" + path;
}

}  // namespace zorvik_rtmp_test

#endif  // ZORVIK_RTMP_TESTS_PUBLISHER_PEER_H_
