// The frame-sink interface: a video sink offers its current picture as a GPU
// texture. Windows type names keep their widths: ULONG and DWORD are 64-bit
// unsigned, LONGLONG 64-bit signed, RECT four 32-bit integers.
#ifndef MODULES_GFXSUPPORT_FRAME_SINK_H_
#define MODULES_GFXSUPPORT_FRAME_SINK_H_

#include <cstdint>

namespace vesk {

typedef unsigned long ULONG;
typedef unsigned long DWORD;
typedef int64_t LONGLONG;
typedef unsigned char BYTE;
typedef int32_t HRESULT;
#define STDMETHODIMP ::vesk::HRESULT

constexpr HRESULT kE_NOTIMPL = static_cast<HRESULT>(0x80004001u);

struct RECT {
  int32_t left, top, right, bottom;
};

enum STEREO_INPUT_LAYOUT : int32_t {};
enum STEREO_OUTPUT_LAYOUT : int32_t {};

// COM-style base: both counts are 0 unless a class overrides them.
class IUnknown {
 public:
  virtual ULONG AddRef() { return 0; }
  virtual ULONG Release() { return 0; }

 protected:
  ~IUnknown() = default;
};

// Destroyed by its last Release, never through this interface.
class IAllocator : public IUnknown {
 public:
  virtual STDMETHODIMP ApplyTexture(int stage) = 0;
  virtual STDMETHODIMP WaitGetTexture(DWORD ms) = 0;
  virtual STDMETHODIMP LuckTexture() = 0;
  virtual STDMETHODIMP ReleaseLuckTexture() = 0;
  virtual float GetRatio() = 0;
  virtual DWORD GetColorDepth() = 0;
  virtual void GetCurrentImage(BYTE* buffer) = 0;
  virtual STDMETHODIMP SetSourceSize(int width, int height) = 0;
  virtual int GetFrameNumber() = 0;
  virtual int GetWidth() = 0;
  virtual int GetHeight() = 0;
  virtual int GetStatus() = 0;
  virtual STDMETHODIMP DrawVideo(const RECT* source, const RECT* target) = 0;
  virtual void NotifyVsync(LONGLONG time) = 0;
  virtual bool SetHint(const char* /*name*/, int /*value*/) { return false; }
  virtual bool GetFrameInfo(unsigned int* rateNumerator, unsigned int* rateDenominator, int* frameNumber) = 0;
  virtual void* GetMixer(bool flag = false) = 0;
  virtual STEREO_INPUT_LAYOUT GetInputLayout() = 0;
  virtual void SetInputLayout(STEREO_INPUT_LAYOUT layout) = 0;
  virtual int GetTextureWidth() = 0;
  virtual int GetTextureHeight() = 0;
  virtual float GetRatioEx() = 0;
  virtual STDMETHODIMP Backdoor(DWORD code, void* data) = 0;
  virtual int GetFrameNumberEx() = 0;
  virtual LONGLONG GetPTS() = 0;
  virtual STDMETHODIMP GetTexture(void** texture) = 0;
  virtual STEREO_OUTPUT_LAYOUT GetOutputLayout() = 0;
  virtual void SetOutputLayout(STEREO_OUTPUT_LAYOUT layout) = 0;

 protected:
  ~IAllocator() = default;
};

static_assert(sizeof(RECT) == 16, "RECT is four 32-bit integers");

}  // namespace vesk

#endif  // MODULES_GFXSUPPORT_FRAME_SINK_H_
