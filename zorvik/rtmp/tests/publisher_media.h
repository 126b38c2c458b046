// Test input for the live publisher: ffmpeg-made H.264 access units and
// ADTS frames, fed with their times at the pace of those times.
#ifndef ZORVIK_RTMP_TESTS_PUBLISHER_MEDIA_H_
#define ZORVIK_RTMP_TESTS_PUBLISHER_MEDIA_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "zorvik/rtmp/tarn_rtmp.h"
#include "zorvik/rtmp/tests/tool_runner.h"

namespace zorvik_rtmp_test {

struct PublisherInput {
  std::vector<std::string> video;  // access units, `fps` per second
  std::vector<std::string> audio;  // ADTS frames, 48 kHz stereo
  std::string videoPath, audioPath;
  int fps = 24;
  bool ok = false;
};

// 1280x720 testsrc2 at `fps` (libx264, no B frames, an IDR every two
// seconds, an access unit delimiter in front of each) and a 48 kHz stereo
// tone, `seconds` long, made in `dir` (file names begin with `prefix`).
inline PublisherInput MakePublisherInput(const std::string& dir, int seconds, int fps = 24,
                                         const std::string& prefix = "in") {
  PublisherInput in;
  in.fps = fps;
  in.videoPath = dir + "/" + prefix + ".h264";
  in.audioPath = dir + "/" + prefix + ".aac";
  const std::string t = std::to_string(seconds);
  int vs = -1, as = -1;
  RunTool("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=" + std::to_string(fps) + " -t " + t +
              " -c:v libx264 -preset veryfast -b:v 1500k -bf 0 -g " + std::to_string(2 * fps) +
              " -pix_fmt yuv420p -x264-params aud=1 -f h264 " + in.videoPath + " 2>&1",
          &vs);
  RunTool("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t " + t +
              " -c:a aac -b:a 192k -f adts " + in.audioPath + " 2>&1",
          &as);
  const std::string v = ReadFile(in.videoPath), a = ReadFile(in.audioPath);
  // Access units begin at their delimiters (00 00 00 01 09).
  const std::string aud("\0\0\0\1\x09", 5);
  for (size_t at = v.find(aud); at != std::string::npos;) {
    const size_t next = v.find(aud, at + 5);
    in.video.push_back(v.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  for (size_t at = 0; at + 7 <= a.size();) {
    const uint8_t* h = reinterpret_cast<const uint8_t*>(a.data() + at);
    const size_t length = ((h[3] & 3u) << 11) | (h[4] << 3) | (h[5] >> 5);
    if (length < 7 || at + length > a.size()) break;
    in.audio.push_back(a.substr(at, length));
    at += length;
  }
  in.ok = vs == 0 && as == 0 && !in.video.empty() && !in.audio.empty();
  return in;
}

inline int64_t VideoTime(size_t i, int fps = 24) { return static_cast<int64_t>(i) * 10000000 / fps; }
inline int64_t AudioTime(size_t i) { return static_cast<int64_t>(i) * 10240000000LL / 48000; }

// Feeds both lists (audio only when `withAudio`) in time order, each frame
// when its time has come; returns the frames refused.
inline int FeedInRealTime(zorvik::ITarnRtmp* p, const PublisherInput& in, bool withAudio) {
  const auto start = std::chrono::steady_clock::now();
  size_t v = 0, a = 0;
  int refused = 0;
  while (v < in.video.size() || (withAudio && a < in.audio.size())) {
    const bool takeVideo =
        v < in.video.size() && (!withAudio || a >= in.audio.size() || VideoTime(v, in.fps) <= AudioTime(a));
    const int64_t t = takeVideo ? VideoTime(v, in.fps) : AudioTime(a);
    std::this_thread::sleep_until(start + std::chrono::microseconds(t / 10));
    std::string& f = const_cast<std::string&>(takeVideo ? in.video[v++] : in.audio[a++]);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&f[0]);
    const bool ok = takeVideo ? p->FeedVideo(bytes, static_cast<uint32_t>(f.size()), t)
                              : p->FeedAudio(bytes, static_cast<uint32_t>(f.size()), t);
    if (!ok) ++refused;
  }
  return refused;
}

}  // namespace zorvik_rtmp_test

#endif  // ZORVIK_RTMP_TESTS_PUBLISHER_MEDIA_H_
