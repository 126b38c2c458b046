// What the still-image source's tests share: a webcam that paints its
// output rectangle in one colour, a clock the test moves, a hub double that
// counts recording starts, pixels read back from planes, ImageMagick
// helpers and scratch files.
#ifndef ZORVIK_CAPTURE_TESTS_IPLAYER_TEST_SUPPORT_H_
#define ZORVIK_CAPTURE_TESTS_IPLAYER_TEST_SUPPORT_H_

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/platform/plane_canvas.h"
#include "zorvik/capture/tests/aven_double.h"
#include "zorvik/capture/tests/wcam_double.h"
#include "zorvik/capture/tests/x_session.h"
#include "zorvik/capture/wcam.h"
#include "zorvik/foundation/high_res_clock.h"

namespace iplayer_test {

using zorvik_test::RunProgram;

// 0xAARRGGBB of a 'BGRA' buffer's pixel (top-left origin).
inline uint32_t PixelAt(vxrtc::PlatformPixelBuffer* buffer, int x, int y) {
  const uint8_t* p = buffer->PlaneData(0) + static_cast<size_t>(y) * buffer->PlaneStride(0) + x * 4;
  return (static_cast<uint32_t>(p[3]) << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
}

inline vxrtc::PlatformPixelBuffer* SolidBuffer(int w, int h, uint32_t rgb) {
  vxrtc::PlatformPixelBuffer* buffer = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, w, h);
  zorvik::PlaneCanvas(buffer).Fill({1.0, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                                    (rgb & 0xFF) / 255.0},
                                   0, 0, w, h);
  return buffer;
}

// Runs a command line through the shell; its status.
inline int Shell(const std::string& command) { return RunProgram({"sh", "-c", command}).status; }

inline std::string ShellOut(const std::string& command) { return RunProgram({"sh", "-c", command}).out; }

// ImageMagick's PSNR of two pictures in dB (inf for equal ones).
inline double Psnr(const std::string& a, const std::string& b) {
  const std::string out = ShellOut("compare -metric PSNR '" + a + "' '" + b + "' null: 2>&1");
  if (out.find("inf") != std::string::npos) return 1e9;
  return atof(out.c_str());
}

class ManualClock final : public zorvik::IPacingClock {
 public:
  int64_t Now() override { return now.load(); }
  void SleepMs(unsigned) override {}
  void AdvanceMs(int64_t ms) { now.fetch_add(ms * 10000); }
  std::atomic<int64_t> now{1500000000};
};

// A camera of a fixed frame size that paints its whole output rectangle.
class PaintingWcam final : public zorvik_test::WcamDouble {
 public:
  PaintingWcam(int width, int height, uint32_t rgb) : m_width(width), m_height(height), colour(rgb) {}
  bool SetOutputMode(EWCAM_OUTPUT_MODE m, int w, int h) override {
    std::lock_guard<std::mutex> hold(lock);
    mode = m;
    outW = w;
    outH = h;
    return true;
  }
  void GetWcamInfo(int& width, int& height) override {
    width = m_width;
    height = m_height;
  }
  bool DrawWcam(__CVBuffer* target, int x, int y) override {
    std::lock_guard<std::mutex> hold(lock);
    if (mode != WCAM_OUTPUT_DC) return false;
    const uint32_t rgb = colour.load();
    zorvik::PlaneCanvas(target).Fill({1.0, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                                      (rgb & 0xFF) / 255.0},
                                     x, y, outW, outH);
    draws.fetch_add(1);
    return true;
  }

  std::mutex lock;
  EWCAM_OUTPUT_MODE mode = WCAM_OUTPUT_NO;
  int outW = 0;
  int outH = 0;

 private:
  int m_width;
  int m_height;

 public:
  std::atomic<uint32_t> colour;
  std::atomic<int> draws{0};
};

// A hub that counts recording starts and answers the encoder question as
// told.
class RecordingHub final : public zorvik_test::PushCountingHub {
 public:
  // answers false: the question fails.
  RecordingHub(bool answers, bool hardware) : m_answers(answers), m_hardware(hardware) {}
  bool StartAven(zorvik::ECodecType type) override {
    starts.fetch_add(1);
    lastType.store(type);
    return true;
  }
  bool SetOutputFileName(wchar_t* name) override {
    std::lock_guard<std::mutex> hold(m_lock);
    names.push_back(name ? name : L"");
    return true;
  }
  bool IsUsingHWVEnc(bool* hardware) override {
    if (!m_answers) return false;
    *hardware = m_hardware;
    return true;
  }
  std::vector<std::wstring> Names() {
    std::lock_guard<std::mutex> hold(m_lock);
    return names;
  }
  std::atomic<int> starts{0};
  std::atomic<int> lastType{-1};

 private:
  bool m_answers;
  bool m_hardware;
  std::mutex m_lock;
  std::vector<std::wstring> names;
};

}  // namespace iplayer_test

#endif  // ZORVIK_CAPTURE_TESTS_IPLAYER_TEST_SUPPORT_H_
