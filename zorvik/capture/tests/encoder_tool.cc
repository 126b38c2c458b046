// Drives the kernel's encoders on made-up input for the Python tests, which
// judge the output with ffprobe, ffmpeg, faad and numpy.
//   h264 OUT KEY=VALUE...  writes OUT (.264) and OUT.units ("time size" lines)
//   aac IN OUT [BITRATE [SPACING]]
//                          encodes s16le stereo 48 kHz from IN in 480-frame
//                          blocks timed 200000 + n x SPACING (100000 keeps
//                          them continuous); writes OUT (.aac) and OUT.units
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/aenc.h"
#include "zorvik/capture/venc.h"

namespace {

using vxrtc::PlatformPixelBuffer;

// Advances one frame period per frame.
class StepClock : public zorvik::IPacingClock {
 public:
  int64_t Now() override { return m_now; }
  void SleepMs(unsigned ms) override { m_now += static_cast<int64_t>(ms) * 10000; }
  int64_t m_now = 10000000;
};

struct Output {
  FILE* stream = nullptr;
  FILE* units = nullptr;
};

void WriteUnit(void* context, zorvik::CTicket* ticket) {
  auto* out = static_cast<Output*>(context);
  fwrite(ticket->GetBuffer(), 1, ticket->GetDataSize(), out->stream);
  fprintf(out->units, "%lld %u\n", static_cast<long long>(ticket->m_llTimeStamp), ticket->GetDataSize());
  ticket->Free();
}

// Quadrants red, green, blue, white as B,G,R,A bytes.
const uint8_t kQuadrants[4][4] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 255, 255}};

void FillBgra(std::vector<uint8_t>* bgra, int w, int h, const std::string& pattern, int frame, std::mt19937* rng) {
  bgra->resize(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = bgra->data() + (static_cast<size_t>(y) * w + x) * 4;
      if (pattern == "quadrants") {
        memcpy(p, kQuadrants[(y >= h / 2) * 2 + (x >= w / 2)], 4);
      } else if (pattern == "noise") {
        const uint32_t r = (*rng)();
        p[0] = r & 0xFF;
        p[1] = (r >> 8) & 0xFF;
        p[2] = (r >> 16) & 0xFF;
        p[3] = 255;
      } else {  // moving bars and a gradient
        p[0] = static_cast<uint8_t>((x + frame * 8) & 0xFF);
        p[1] = static_cast<uint8_t>((y * 2 + frame * 3) & 0xFF);
        p[2] = static_cast<uint8_t>(((x / 32 + frame / 4) % 2) * 200);
        p[3] = 255;
      }
    }
  }
}

// The same picture in the wanted buffer format (full-range BT.601 for '420f').
PlatformPixelBuffer* MakeBuffer(const std::vector<uint8_t>& bgra, int w, int h, const std::string& format) {
  const uint32_t code = format == "32" ? vxrtc::kPixelFormat32ARGB
                        : format == "420f" ? vxrtc::kPixelFormat420f
                                           : vxrtc::kPixelFormatBGRA;
  PlatformPixelBuffer* buffer = PlatformPixelBuffer::Create(code, w, h);
  if (!buffer) return nullptr;
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = bgra.data() + static_cast<size_t>(y) * w * 4;
    uint8_t* row = buffer->PlaneData(0) + static_cast<size_t>(y) * buffer->PlaneStride(0);
    for (int x = 0; x < w; ++x) {
      const uint8_t b = src[x * 4], g = src[x * 4 + 1], r = src[x * 4 + 2], a = src[x * 4 + 3];
      if (code == vxrtc::kPixelFormatBGRA) {
        memcpy(row + x * 4, src + x * 4, 4);
      } else if (code == vxrtc::kPixelFormat32ARGB) {
        row[x * 4] = a;
        row[x * 4 + 1] = r;
        row[x * 4 + 2] = g;
        row[x * 4 + 3] = b;
      } else {
        row[x] = static_cast<uint8_t>(0.299 * r + 0.587 * g + 0.114 * b + 0.5);
        if (x % 2 == 0 && y % 2 == 0) {
          uint8_t* uv = buffer->PlaneData(1) + static_cast<size_t>(y / 2) * buffer->PlaneStride(1) + x;
          const double cb = 128 - 0.168736 * r - 0.331264 * g + 0.5 * b;
          const double cr = 128 + 0.5 * r - 0.418688 * g - 0.081312 * b;
          uv[0] = static_cast<uint8_t>(cb < 0 ? 0 : cb > 255 ? 255 : cb + 0.5);
          uv[1] = static_cast<uint8_t>(cr < 0 ? 0 : cr > 255 ? 255 : cr + 0.5);
        }
      }
    }
  }
  return buffer;
}

int EncodeH264(const char* path, const std::map<std::string, std::string>& args) {
  auto get = [&](const char* key, const char* fallback) {
    auto it = args.find(key);
    return it == args.end() ? std::string(fallback) : it->second;
  };
  const int width = std::atoi(get("width", "1280").c_str());
  const int height = std::atoi(get("height", "720").c_str());
  const int srcWidth = std::atoi(get("src_width", std::to_string(width).c_str()).c_str());
  const int srcHeight = std::atoi(get("src_height", std::to_string(height).c_str()).c_str());
  const int fps = std::atoi(get("fps", "24").c_str());
  const int frames = std::atoi(get("frames", "240").c_str());
  const unsigned kbps = static_cast<unsigned>(std::atoi(get("kbps", "1500").c_str()));
  const int changeAt = std::atoi(get("change_at", "-1").c_str());
  const unsigned changeTo = static_cast<unsigned>(std::atoi(get("change_to", "0").c_str()));
  const std::string pattern = get("pattern", "moving");
  const std::string format = get("format", "BGRA");

  Output out;
  out.stream = fopen(path, "wb");
  out.units = fopen((std::string(path) + ".units").c_str(), "w");
  if (!out.stream || !out.units) return 2;
  StepClock clock;
  zorvik::IVEnc* encoder = zorvik::CreateVideoEncoderWithClock(&clock);
  encoder->SetSpew(WriteUnit, &out);
  encoder->SetDispAspectRatio(static_cast<unsigned>(std::atoi(get("disp_width", "0").c_str())),
                              static_cast<unsigned>(std::atoi(get("disp_height", "0").c_str())));
  if (!encoder->SetFormat(width, height, kbps, 48, fps, format == "420f" ? zorvik::kSourceFormat420f : 0,
                          zorvik::kEncModeRealtime)) {
    return 3;
  }
  std::mt19937 rng(7);
  std::vector<uint8_t> bgra;
  for (int i = 0; i < frames; ++i) {
    if (i == changeAt) encoder->SetBitrate(changeTo);
    FillBgra(&bgra, srcWidth, srcHeight, pattern, i, &rng);
    PlatformPixelBuffer* buffer = MakeBuffer(bgra, srcWidth, srcHeight, format);
    if (encoder->FeedLongMFSample(buffer, nullptr, 0) != 0) {
      buffer->Release();
      return 4;
    }
    clock.m_now += 10000000 / fps;
  }
  encoder->CloseEncoder();
  fclose(out.stream);
  fclose(out.units);
  return 0;
}

void WriteFrame(void* context, zorvik::CTicket* frame) {
  auto* out = static_cast<Output*>(context);
  fwrite(frame->GetBuffer(), 1, frame->GetDataSize(), out->stream);
  fprintf(out->units, "%lld %u\n", static_cast<long long>(frame->m_llTimeStamp), frame->GetDataSize());
}

int EncodeAac(const char* input, const char* path, unsigned bitrate, int64_t spacing) {
  FILE* in = fopen(input, "rb");
  Output out;
  out.stream = fopen(path, "wb");
  out.units = fopen((std::string(path) + ".units").c_str(), "w");
  if (!in || !out.stream || !out.units) return 2;
  zorvik::IAEnc* encoder = zorvik::CreateAudioEncoder(16, 48000, 2, bitrate);
  encoder->SetCallback(WriteFrame, &out);
  constexpr unsigned kBlockBytes = 480 * 4;
  zorvik::CTicket pcm(nullptr, kBlockBytes);
  for (int64_t block = 0;; ++block) {
    const size_t got = fread(pcm.GetBuffer(), 1, kBlockBytes, in);
    if (got == 0) break;
    pcm.SetDataSize(static_cast<unsigned>(got));
    pcm.m_llTimeStamp = 200000 + block * spacing;
    encoder->EncodeOneFrame(&pcm, nullptr);
  }
  encoder->Close();
  fclose(in);
  fclose(out.stream);
  fclose(out.units);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "h264") {
    std::map<std::string, std::string> args;
    for (int i = 3; i < argc; ++i) {
      const char* eq = strchr(argv[i], '=');
      if (eq) args[std::string(argv[i], static_cast<size_t>(eq - argv[i]))] = eq + 1;
    }
    return EncodeH264(argv[2], args);
  }
  if (argc >= 4 && std::string(argv[1]) == "aac") {
    return EncodeAac(argv[2], argv[3], argc >= 5 ? static_cast<unsigned>(std::atoi(argv[4])) : 192000,
                     argc >= 6 ? std::atoll(argv[5]) : 100000);
  }
  fprintf(stderr, "usage: %s h264 OUT [key=value...]\n", argv[0]);
  return 1;
}
