// A frame sink that records what its consumers ask of it, with scripted
// size, status, frame number and rate; an optional backend texture stands
// for its picture.
#ifndef MODULES_SCENEGL_TESTS_SINK_DOUBLE_H_
#define MODULES_SCENEGL_TESTS_SINK_DOUBLE_H_

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "modules/gfxsupport/frame_sink.h"

namespace scenegl_testing {

// Answers the frame sink interface from public fields that a test sets beforehand, and notes
// selected calls in counters and lists that the test reads afterwards. Only part of the methods
// add to the call counter, so it is not a total of all calls. The fields that may be touched from
// a render thread are atomic; the hint and draw lists are plain vectors and need the caller's own
// ordering.
class RecordingSink : public vesk::IAllocator {
 public:
  struct Draw {
    vesk::RECT source;
    vesk::RECT target;
  };

  vesk::ULONG AddRef() override { return ++refs; }
  // Counts without deleting at zero, so the test owns the object and can keep it on the stack. The
  // count starts at 0, not 1.
  vesk::ULONG Release() override { return --refs; }
  STDMETHODIMP ApplyTexture(int) override {
    ++calls;
    return applyResult;
  }
  STDMETHODIMP WaitGetTexture(vesk::DWORD) override { return 0; }
  // Goes up here and down in ReleaseLuckTexture, so 0 at the end means the two calls were paired.
  STDMETHODIMP LuckTexture() override {
    ++lucks;
    return 0;
  }
  STDMETHODIMP ReleaseLuckTexture() override {
    --lucks;
    return 0;
  }
  float GetRatio() override { return ratio; }
  vesk::DWORD GetColorDepth() override { return 32; }
  void GetCurrentImage(vesk::BYTE* buffer) override {
    ++calls;
    ++images;
    // The buffer must hold width * height * 4 bytes, 9216 at the default 64 by 36. A null buffer
    // is counted but not written.
    if (buffer) std::memset(buffer, 0x5A, static_cast<size_t>(width) * height * 4);
  }
  STDMETHODIMP SetSourceSize(int, int) override { return 0; }
  int GetFrameNumber() override { return frame; }
  int GetWidth() override { return width; }
  int GetHeight() override { return height; }
  int GetStatus() override {
    ++calls;
    return status;
  }
  STDMETHODIMP DrawVideo(const vesk::RECT* source, const vesk::RECT* target) override {
    // Copies both rectangles, so neither pointer may be null. The call is recorded even though the
    // result is kE_NOTIMPL.
    draws.push_back({*source, *target});
    return vesk::kE_NOTIMPL;
  }
  void NotifyVsync(vesk::LONGLONG time) override {
    ++calls;
    lastVsync = time;
  }
  bool SetHint(const char* name, int value) override {
    hints.push_back(std::string(name) + "=" + std::to_string(value));
    return true;
  }
  bool GetFrameInfo(unsigned int* num, unsigned int* den, int* number) override {
    ++calls;
    // A numerator of 0, the default, means no rate is known: the call fails and leaves the three
    // outputs untouched.
    if (!rateNum) return false;
    *num = rateNum;
    *den = rateDen;
    *number = frame;
    return true;
  }
  void* GetMixer(bool = false) override { return nullptr; }
  vesk::STEREO_INPUT_LAYOUT GetInputLayout() override { return static_cast<vesk::STEREO_INPUT_LAYOUT>(1); }
  void SetInputLayout(vesk::STEREO_INPUT_LAYOUT) override {}
  int GetTextureWidth() override { return width; }
  int GetTextureHeight() override { return height; }
  float GetRatioEx() override { return ratio; }
  STDMETHODIMP Backdoor(vesk::DWORD code, void* data) override {
    backdoorCode = static_cast<long>(code);
    window = data;
    return 0;
  }
  int GetFrameNumberEx() override { return frame; }
  vesk::LONGLONG GetPTS() override { return 0; }
  // Hands out the bare pointer without adding a reference.
  STDMETHODIMP GetTexture(void** out) override {
    *out = texture;
    return 0;
  }
  vesk::STEREO_OUTPUT_LAYOUT GetOutputLayout() override { return static_cast<vesk::STEREO_OUTPUT_LAYOUT>(1); }
  void SetOutputLayout(vesk::STEREO_OUTPUT_LAYOUT) override {}

  long refs = 0;
  std::atomic<int> calls{0};
  int images = 0;
  int lucks = 0;
  int width = 64;
  int height = 36;
  // Height over width, 36 / 64; change it together with the two sizes.
  float ratio = 0.5625f;
  // Read by a render thread while a test changes them.
  std::atomic<int> status{0};
  std::atomic<int> frame{0};
  unsigned int rateNum = 0;
  unsigned int rateDen = 1;
  vesk::HRESULT applyResult = 0;
  void* texture = nullptr;
  // Stays at -1 until Backdoor is first called.
  long backdoorCode = -1;
  void* window = nullptr;
  std::atomic<vesk::LONGLONG> lastVsync{0};
  std::vector<std::string> hints;
  std::vector<Draw> draws;
};

}  // namespace scenegl_testing

#endif  // MODULES_SCENEGL_TESTS_SINK_DOUBLE_H_
