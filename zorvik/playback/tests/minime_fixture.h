// Shared pieces of the live transcoder's tests: a scratch folder in the
// build tree, sources made by ffmpeg, a feeder that hands a stream to an
// IShadowMe in time order, and ffprobe/ffmpeg read-backs of the result.
#ifndef ZORVIK_PLAYBACK_TESTS_MINIME_FIXTURE_H_
#define ZORVIK_PLAYBACK_TESTS_MINIME_FIXTURE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testing/support/scratch_dir.h"
#include "zorvik/playback/minime.h"
#include "zorvik/playback/tests/wishow_files.h"

namespace zorvik {
namespace testing {

constexpr int64_t kVideoPeriod24 = 10000000 / 24;
constexpr int64_t kAacPeriod48k = 1024 * 10000000LL / 48000;

// A folder below the build tree, removed with everything in it.
class ScratchDir : public vx_testing::ScratchDir {
 public:
  ScratchDir();
};

// A tmpfs of the given size in KiB, mounted and unmounted by the test.
class SmallDisk {
 public:
  SmallDisk(const std::string& path, unsigned kib);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return m_mounted; }
  int error() const { return m_error; }

 private:
  std::string m_path;
  bool m_mounted = false;
  int m_error = 0;
};

// Runs a shell command; its standard output (and error when asked) in *out.
int RunCommand(const std::string& command, std::string* out);

struct Source {
  std::string h264Path;
  std::vector<AccessUnit> video;
  std::vector<std::vector<uint8_t>> audio;
};

// seconds of testsrc2 at width x height, 24 fps (an IDR every 24, no B
// frames), and of a stereo 48 kHz sine in ADTS; false when ffmpeg fails.
bool MakeSource(const ScratchDir& dir, const std::string& name, int width, int height, double seconds,
                Source* source);

// Feeds video and audio in time order (video unit i at i x 1/24 s, audio
// frame j at j x 1024/48000 s); before unit i is fed, beforeUnit(i) runs
// when set. Live pacing hands each unit over no earlier than its time
// after the start, as a live source does. Returns the number of refused
// video feeds.
int FeedSource(IShadowMe* shadow, const Source& source, const std::function<void(size_t)>& beforeUnit = nullptr,
               bool livePacing = false);

std::wstring Wide(const std::string& text);

struct ProbedStream {
  std::string codec;
  int width = 0;
  int height = 0;
  int sampleRate = 0;
  int channels = 0;
  int frames = 0;
  double duration = 0;
};

// The first stream of the kind ("v" or "a") as ffprobe sees it, frames
// counted by decoding.
bool Probe(const std::string& path, const char* kind, ProbedStream* stream);

// Every picture's luma plane (width x height bytes each, full range)
// decoded by ffmpeg.
bool DecodeLuma(const std::string& path, int width, int height, std::vector<std::vector<uint8_t>>* pictures);

}  // namespace testing
}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_TESTS_MINIME_FIXTURE_H_
