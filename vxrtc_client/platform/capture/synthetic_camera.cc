/*
 * Plays a made-up camera. ParseSyntheticCameras turns the setting's text into specs, and
 * CreateSyntheticCamera wraps one spec in a capture source. Start works out the frame period,
 * loads the frame file if one is named and hands Step to a CaptureThread. On that thread Step
 * waits for the due time, has Picture build a 640 x 480 buffer, draws the code band over it if
 * asked and gives it to the delegate. One frame count drives the picture, the band, the times file
 * and the planned failure. Of the capture settings, only the minimum frame duration has an effect.
 */
#include "vxrtc_client/platform/capture/synthetic_camera.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "vxrtc_client/base/dprint.h"
#include "vxrtc_client/platform/capture/capture_thread.h"

namespace vxrtc_client {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kMaxRate = 240;
// A file of frames is read whole; larger ones are refused.
constexpr long long kMaxFileBytes = 256LL << 20;
constexpr int kSquare = 64;

// Empty parts are dropped, so "a;;b" gives two parts and a trailing separator adds nothing.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// Takes the text only if all of it is one number within low to high: "30fps" stops strtod at the
// "f" and is refused. Empty text needs its own test, because strtod then ends on the terminator.
// The negated range test turns NaN away too. On failure *value keeps what it had.
bool ParseNumber(const std::string& text, double low, double high, double* value) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(v >= low && v <= high)) return false;
  *value = v;
  return true;
}

// Size of one frame as a file stores it: row bytes times rows, summed over the planes, without the
// padding a buffer's stride may add.
size_t FrameBytes(uint32_t format) {
  vxrtc::PlatformPixelBuffer::Geometry g;
  vxrtc::PlatformPixelBuffer::GetGeometry(format, kWidth, kHeight, &g);
  size_t total = 0;
  for (int p = 0; p < g.planes; ++p) total += static_cast<size_t>(g.rowBytes[p]) * g.rows[p];
  return total;
}

void SetLuma(vxrtc::PlatformPixelBuffer* picture, int x, int y, uint8_t value) {
  if (picture->format() == vxrtc::kPixelFormatI420) {
    picture->PlaneData(0)[static_cast<size_t>(y) * picture->PlaneStride(0) + x] = value;
  } else {
    // 2vuy stores two pixels as U Y V Y, so the luma of pixel x is at byte 2x + 1: byte 7 for x =
    // 3.
    picture->PlaneData(0)[static_cast<size_t>(y) * picture->PlaneStride(0) + 2 * x + 1] = value;
  }
}

constexpr int kCodeBlocks = 32;
constexpr long kCodeNumbers = 4096;

void DrawCodeBand(vxrtc::PlatformPixelBuffer* picture, const SyntheticCameraSpec& spec, long count) {
  // With base 0 and count 5 the number is 0x0005 and the word 0x0005FFFA. Block 0 shows the top
  // bit, so in the left half only blocks 13 and 15 are bright, and in the right half only 29 and
  // 31 are dark. The mask wraps a high base: 65000 plus 600 gives 64.
  const uint32_t number = (spec.bandBase + static_cast<uint32_t>(count % kCodeNumbers)) & 0xFFFF;
  const uint32_t word = (number << 16) | (~number & 0xFFFF);
  for (int x = 0; x < kWidth; ++x) {
    // 640 / 32 makes a block 20 pixels wide; block 13 covers x = 260 to 279.
    const int block = x * kCodeBlocks / kWidth;
    const uint8_t value = (word >> (kCodeBlocks - 1 - block)) & 1 ? 235 : 16;
    for (int y = spec.bandTop; y < spec.bandTop + spec.bandRows; ++y) SetLuma(picture, x, y, value);
  }
}

bool ParseCodeBand(const std::string& text, SyntheticCameraSpec* spec) {
  const std::vector<std::string> parts = Split(text, ':');
  double top = 0, rows = 0, base = 0;
  // The tests run left to right, so top is known when it limits the rows: top 400 allows at most
  // 80. That keeps the band inside the picture, which DrawCodeBand relies on, as it checks no
  // bounds. The spec is written only once all three parts are good.
  if (parts.size() != 3 || !ParseNumber(parts[0], 0, kHeight - 1, &top) ||
      !ParseNumber(parts[1], 1, kHeight - top, &rows) || !ParseNumber(parts[2], 0, 0xFFFF, &base)) {
    return false;
  }
  spec->bandTop = static_cast<int>(top);
  spec->bandRows = static_cast<int>(rows);
  spec->bandBase = static_cast<uint32_t>(base);
  return true;
}

class SyntheticCamera : public CaptureSource {
 public:
  explicit SyntheticCamera(const SyntheticCameraSpec& spec) : m_spec(spec) {}
  ~SyntheticCamera() override { Stop(); }

  uint32_t ActiveFormat() const override { return m_spec.format; }

  bool Start(const CaptureOutputSettings& settings, CaptureSourceDelegate* delegate) override {
    Stop();
    if (!m_spec.file.empty() && !LoadFile()) return false;
    const auto ratePeriod = std::chrono::nanoseconds(static_cast<int64_t>(1e9 / m_spec.rate));
    // The longer period wins: rate 30 gives 33333333 ns, but a minimum duration of 50000000 ns
    // slows the camera to 20 frames a second.
    m_period = std::max(ratePeriod, std::chrono::nanoseconds(std::max<int64_t>(0, settings.minFrameDurationNs)));
    m_delegate = delegate;
    m_count = 0;
    // Due at once, so the first frame does not wait a period.
    m_next = std::chrono::steady_clock::now();
    if (!m_spec.times.empty()) {
      m_times.reset(std::fopen(m_spec.times.c_str(), "a"));
      // A times file that cannot be opened is only logged; the camera still starts, and Step
      // writes no times.
      if (!m_times) dprintError("%s, cannot write %s\n", "SyntheticCamera::Start", m_spec.times.c_str());
    }
    m_thread.Start([this] { return Step(); });
    return true;
  }

  void Stop() override {
    m_thread.Stop();
    // Closed only after the thread was told to stop. When a delegate stops the camera from inside
    // OnPixelBuffer, Step has already written that frame's time and does not touch the file again.
    m_times.reset();
  }

 private:
  bool LoadFile() {
    const size_t frame = FrameBytes(m_spec.format);
    struct stat st {};
    // Refuses a missing, empty or too large file, and one that ends inside a frame, so Picture can
    // divide by the frame size and find at least one whole frame.
    if (::stat(m_spec.file.c_str(), &st) != 0 || st.st_size <= 0 || st.st_size > kMaxFileBytes ||
        static_cast<size_t>(st.st_size) % frame != 0) {
      dprintError("%s, %s holds no whole %dx%d frames\n", "SyntheticCamera::LoadFile", m_spec.file.c_str(), kWidth,
                  kHeight);
      return false;
    }
    std::ifstream in(m_spec.file, std::ios::binary);
    m_frames.resize(static_cast<size_t>(st.st_size));
    in.read(reinterpret_cast<char*>(m_frames.data()), st.st_size);
    return static_cast<bool>(in);
  }

  // Returns a new buffer that the caller must release, or null if none could be made. File frames
  // are copied as they are: the grey ground, the square and the frame number belong to the drawn
  // picture only.
  vxrtc::PlatformPixelBuffer* Picture(long index) {
    vxrtc::PlatformPixelBuffer* picture = vxrtc::PlatformPixelBuffer::Create(m_spec.format, kWidth, kHeight);
    if (!picture) return nullptr;
    vxrtc::PlatformPixelBuffer::Geometry g;
    vxrtc::PlatformPixelBuffer::GetGeometry(m_spec.format, kWidth, kHeight, &g);
    if (!m_frames.empty()) {
      const size_t count = m_frames.size() / FrameBytes(m_spec.format);
      // The index wraps at the end of the file: with 10 frames, index 23 plays frame 3. From there
      // the pointer walks packed rows, while the destination steps by its own stride.
      const uint8_t* from = m_frames.data() + (static_cast<size_t>(index) % count) * FrameBytes(m_spec.format);
      for (int p = 0; p < g.planes; ++p) {
        for (int r = 0; r < g.rows[p]; ++r, from += g.rowBytes[p]) {
          std::memcpy(picture->PlaneData(p) + static_cast<size_t>(r) * picture->PlaneStride(p), from, g.rowBytes[p]);
        }
      }
      return picture;
    }
    if (m_spec.format == vxrtc::kPixelFormatI420) {
      // 128 is neutral chroma, so the level alone sets the grey.
      std::memset(picture->PlaneData(0), m_spec.level, picture->PlaneStride(0) * picture->PlaneRows(0));
      std::memset(picture->PlaneData(1), 128, picture->PlaneStride(1) * picture->PlaneRows(1));
      std::memset(picture->PlaneData(2), 128, picture->PlaneStride(2) * picture->PlaneRows(2));
    } else {
      for (int r = 0; r < kHeight; ++r) {
        uint8_t* row = picture->PlaneData(0) + static_cast<size_t>(r) * picture->PlaneStride(0);
        for (int x = 0; x < kWidth / 2; ++x) {
          row[4 * x] = row[4 * x + 2] = 128;
          row[4 * x + 1] = row[4 * x + 3] = static_cast<uint8_t>(m_spec.level);
        }
      }
    }
    // The square moves 8 pixels a frame and starts over after 72 frames, as 72 * 8 = 576 = 640 -
    // 64. Its left edge is thus at most 568 and its right side stays in the picture.
    const int left = static_cast<int>((index * 8) % (kWidth - kSquare));
    for (int y = kHeight / 2 - kSquare / 2; y < kHeight / 2 + kSquare / 2; ++y) {
      for (int x = left; x < left + kSquare; ++x) SetLuma(picture, x, y, 235);
    }
    // Only the low 8 bits fit: frame 300 shows 44. A code band starting at row 0 is drawn later
    // and covers this pixel.
    SetLuma(picture, 1, 0, static_cast<uint8_t>(index & 0xFF));
    return picture;
  }

  bool Step() {
    if (!m_thread.WaitUntil(m_next)) return false;
    const auto now = std::chrono::steady_clock::now();
    // Counted from the due time rather than the wake-up, so small delays do not add up.
    m_next += m_period;
    // A late thread skips the frames it missed rather than bunching them.
    if (m_next < now) m_next = now + m_period;
    // error_after=3 delivers frames 0, 1 and 2 and then fails; 0 fails before the first frame, and
    // the default of -1 never does.
    if (m_spec.errorAfter >= 0 && m_count >= m_spec.errorAfter) {
      dprintError("%s, %s: device error after %ld frames\n", "SyntheticCamera::Step", m_spec.id.c_str(), m_count);
      m_delegate->OnRuntimeError();
      return false;
    }
    vxrtc::PlatformPixelBuffer* picture = Picture(m_count);
    if (picture && m_spec.bandTop >= 0) DrawCodeBand(picture, m_spec, m_count);
    // Counted even when no buffer could be made, so a lost frame leaves a gap in the numbers
    // instead of shifting later ones.
    ++m_count;
    if (!picture) return true;
    if (m_times) {
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now().time_since_epoch());
      std::fprintf(m_times.get(), "%ld %lld\n", m_count - 1, static_cast<long long>(us.count()));
      // Flushed for each frame, so a reader sees the line without waiting for the file to close.
      std::fflush(m_times.get());
    }
    m_delegate->OnPixelBuffer(picture);
    picture->Release();
    return true;
  }

  const SyntheticCameraSpec m_spec;
  std::vector<uint8_t> m_frames;
  std::chrono::nanoseconds m_period{0};
  std::chrono::steady_clock::time_point m_next;
  CaptureSourceDelegate* m_delegate = nullptr;
  long m_count = 0;
  struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, CloseFile> m_times;
  // Declared last, so it is destroyed before the members that Step uses.
  CaptureThread m_thread;
};

}  // namespace

std::vector<SyntheticCameraSpec> ParseSyntheticCameras(const char* setting) {
  std::vector<SyntheticCameraSpec> cameras;
  if (!setting) return cameras;
  for (const std::string& entry : Split(setting, ';')) {
    SyntheticCameraSpec spec;
    // Numbered by the cameras accepted so far: if the second of three entries is refused, the
    // third becomes synthetic:1.
    const std::string number = std::to_string(cameras.size());
    spec.id = "synthetic:" + number;
    spec.name = "Synthetic Camera " + number;
    bool ok = true;
    for (const std::string& pair : Split(entry, ',')) {
      const size_t eq = pair.find('=');
      // Without "=" the whole pair is the key and the value is empty, which ends in the log line
      // below. Only the first "=" splits, so a value may contain more of them.
      const std::string key = pair.substr(0, eq);
      const std::string value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
      double n = 0;
      if (key == "id" && !value.empty()) {
        spec.id = value;
      } else if (key == "name" && !value.empty()) {
        spec.name = value;
      } else if (key == "format" && (value == "y420" || value == "2vuy")) {
        spec.format = value == "y420" ? vxrtc::kPixelFormatI420 : vxrtc::kPixelFormat2vuy;
      } else if (key == "rate" && ParseNumber(value, 1, kMaxRate, &n)) {
        spec.rate = n;
      } else if (key == "file" && !value.empty()) {
        spec.file = value;
      } else if (key == "level" && ParseNumber(value, 0, 255, &n)) {
        spec.level = static_cast<int>(n);
      } else if (key == "times" && !value.empty()) {
        spec.times = value;
      } else if (key == "error_after" && ParseNumber(value, 0, 1e9, &n)) {
        spec.errorAfter = static_cast<long>(n);
      } else if (key == "code_band" && ParseCodeBand(value, &spec)) {
        // Filled in by the parse.
      } else {
        // Reached by unknown keys and by known keys whose value fails its test. One such pair
        // drops the whole entry, but the loop goes on so that its other bad pairs are logged too.
        dprintError("%s, %s: cannot use \"%s\"\n", "ParseSyntheticCameras", kSyntheticCameraSetting, pair.c_str());
        ok = false;
      }
    }
    if (ok) cameras.push_back(spec);
  }
  return cameras;
}

std::unique_ptr<CaptureSource> CreateSyntheticCamera(const SyntheticCameraSpec& spec) {
  return std::unique_ptr<CaptureSource>(new SyntheticCamera(spec));
}

}  // namespace vxrtc_client
