#include "zorvik/playback/tests/minime_fixture.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

namespace zorvik {
namespace testing {

ScratchDir::ScratchDir() : vx_testing::ScratchDir("minime_test", getenv("VX_BINARY_DIR") ? getenv("VX_BINARY_DIR") : "") {}

SmallDisk::SmallDisk(const std::string& path, unsigned kib) : m_path(path) {
  mkdir(path.c_str(), 0700);
  const std::string options = "size=" + std::to_string(kib) + "k";
  m_mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  m_error = m_mounted ? 0 : errno;
}

SmallDisk::~SmallDisk() {
  if (m_mounted) umount(m_path.c_str());
  rmdir(m_path.c_str());
}

int RunCommand(const std::string& command, std::string* out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char chunk[4096];
  size_t n = 0;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
    if (out) out->append(chunk, n);
  }
  return pclose(pipe);
}

bool MakeSource(const ScratchDir& dir, const std::string& name, int width, int height, double seconds,
                Source* source) {
  const std::string h264 = dir.File(name + ".264");
  const std::string aac = dir.File(name + ".aac");
  const std::string duration = std::to_string(seconds);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=24 -f lavfi -i " +
                              "sine=frequency=440:sample_rate=48000 -t " + duration +
                              " -map 0:v -c:v libx264 -bf 0 -g 24 -pix_fmt yuv420p -f h264 " + h264 +
                              " -map 1:a -t " + duration + " -c:a aac -ac 2 -ar 48000 -f adts " + aac + " 2>&1";
  if (RunCommand(command, nullptr) != 0) return false;
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(h264, &bytes)) return false;
  source->h264Path = h264;
  source->video = SplitAccessUnits(bytes);
  bytes.clear();
  if (!ReadFileBytes(aac, &bytes)) return false;
  source->audio = SplitAdtsFrames(bytes);
  return !source->video.empty() && !source->audio.empty();
}

int FeedSource(IShadowMe* shadow, const Source& source, const std::function<void(size_t)>& beforeUnit,
               bool livePacing) {
  const auto start = std::chrono::steady_clock::now();
  int refused = 0;
  size_t v = 0;
  size_t a = 0;
  while (v < source.video.size() || a < source.audio.size()) {
    const int64_t vt = v < source.video.size() ? static_cast<int64_t>(v) * kVideoPeriod24 : INT64_MAX;
    const int64_t at = a < source.audio.size() ? static_cast<int64_t>(a) * kAacPeriod48k : INT64_MAX;
    if (livePacing) std::this_thread::sleep_until(start + std::chrono::microseconds(std::min(vt, at) / 10));
    if (vt <= at) {
      if (beforeUnit) beforeUnit(v);
      std::vector<uint8_t> unit = source.video[v].bytes;
      if (!shadow->FeedH264(unit.data(), static_cast<unsigned>(unit.size()), vt)) ++refused;
      ++v;
    } else {
      std::vector<uint8_t> frame = source.audio[a];
      shadow->FeedAAC(frame.data(), static_cast<unsigned>(frame.size()), at);
      ++a;
    }
  }
  return refused;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

namespace {

std::string Field(const std::string& text, const std::string& key) {
  const size_t at = text.find(key + "=");
  if (at == std::string::npos) return "";
  const size_t start = at + key.size() + 1;
  return text.substr(start, text.find('\n', start) - start);
}

}  // namespace

bool Probe(const std::string& path, const char* kind, ProbedStream* stream) {
  std::string out;
  const std::string command = std::string("ffprobe -v error -count_frames -select_streams ") + kind +
                              ":0 -show_entries stream=codec_name,width,height,sample_rate,channels,"
                              "nb_read_frames,duration -of default=noprint_wrappers=1 " +
                              path;
  if (RunCommand(command, &out) != 0 || out.empty()) return false;
  stream->codec = Field(out, "codec_name");
  stream->width = atoi(Field(out, "width").c_str());
  stream->height = atoi(Field(out, "height").c_str());
  stream->sampleRate = atoi(Field(out, "sample_rate").c_str());
  stream->channels = atoi(Field(out, "channels").c_str());
  stream->frames = atoi(Field(out, "nb_read_frames").c_str());
  stream->duration = atof(Field(out, "duration").c_str());
  return true;
}

bool DecodeLuma(const std::string& path, int width, int height, std::vector<std::vector<uint8_t>>* pictures) {
  // The stream is limited range: read it expanded to full range, where
  // black is 0.
  const std::string command = "ffmpeg -v error -i " + path +
                              " -vf scale=in_range=tv:out_range=pc -f rawvideo -pix_fmt gray -";
  std::string out;
  if (RunCommand(command, &out) != 0) return false;
  const size_t size = static_cast<size_t>(width) * height;
  if (size == 0 || out.size() % size != 0) return false;
  pictures->clear();
  for (size_t at = 0; at < out.size(); at += size) {
    pictures->emplace_back(out.begin() + static_cast<std::ptrdiff_t>(at),
                           out.begin() + static_cast<std::ptrdiff_t>(at + size));
  }
  return true;
}

}  // namespace testing
}  // namespace zorvik
