// A scripted video source for the presenter's tests: it hands out copies of
// one picture (a byte buffer in a copied layout, or a pixel buffer), counts
// what crosses it, and can hold its frames back or date them ahead.
#ifndef MODULES_SCENEGL_TESTS_PRESENTER_SUPPORT_H_
#define MODULES_SCENEGL_TESTS_PRESENTER_SUPPORT_H_

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/playback/video_source.h"

namespace scenegl_testing {

// The media type, the planes and the held pixel buffer sit under m_lock, because a presenter's
// worker can ask for frames while a test swaps the picture. The counters and switches are atomics,
// so a test can poll them without the lock.
class ScriptedSource : public zorvik::IVideoSource {
 public:
  ScriptedSource() = default;

  // The picture handed out from now on: planes packed one after another
  // with the given offsets and pitches.
  void SetPicture(uint32_t layout, int width, int height, std::vector<uint8_t> bytes, std::vector<int64_t> offsets,
                  std::vector<int> pitches, float rate = 30.0f) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_type = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), rate, layout};
    m_bytes = std::move(bytes);
    m_offsets = std::move(offsets);
    m_pitches = std::move(pitches);
    // A reference kept from an earlier SetPixelBuffer goes back here; once m_buffer is null the
    // destructor has nothing left to release.
    if (m_buffer) m_buffer->Release();
    m_buffer = nullptr;
  }
  // A pixel-buffer picture (layout 0); the source keeps one reference.
  void SetPixelBuffer(vxrtc::PlatformPixelBuffer* buffer, float rate = 30.0f) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_type = {static_cast<uint32_t>(buffer->width()), static_cast<uint32_t>(buffer->height()), rate, 0};
    // The new buffer is stored without a Retain, so the caller's reference becomes the source's: a
    // freshly created buffer still counts 1 afterwards.
    if (m_buffer) m_buffer->Release();
    m_buffer = buffer;
  }
  void SetFrames(bool available) { m_available = available; }
  void SetSampleTime(double t) { m_sampleTime = t; }
  void SetRate(float rate) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_type.frameRate = rate;
  }

  int Samples() const { return m_samples; }
  int Returned() const { return m_returned; }
  int TimeReads() const { return m_timeReads; }
  int Refs() const { return m_refs; }
  zorvik::IVideoSourceDelegate* Delegate() const { return m_delegate; }

  int retain() override { return ++m_refs; }
  // Reaching zero deletes nothing. The fixture owns the source as a plain member, so a test can
  // still read Refs() after the presenter is gone.
  int release() override { return --m_refs; }
  bool setDelegate(zorvik::IVideoSourceDelegate* delegate) override {
    m_delegate = delegate;
    return true;
  }
  bool getMediaType(zorvik::_VIDEO_MEDIATYPE* type) override {
    std::lock_guard<std::mutex> lock(m_lock);
    *type = m_type;
    return true;
  }
  bool hasNewSample(double) override { return m_available; }
  bool getSample(zorvik::_VIDEO_FRAME* frame) override {
    if (!frame || !m_available) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    *frame = {};
    frame->sampleTime = m_sampleTime;
    frame->width = static_cast<int32_t>(m_type.width);
    frame->height = static_cast<int32_t>(m_type.height);
    if (m_type.layout == 0) {
      if (!m_buffer) return false;
      frame->data = m_buffer->Retain();
    } else {
      // Each sample gets its own heap copy, which delSample frees, so a frame stays readable even
      // if SetPicture replaces m_bytes meanwhile.
      void* copy = std::malloc(m_bytes.size());
      std::memcpy(copy, m_bytes.data(), m_bytes.size());
      frame->data = copy;
      // Four planes are the most that get filled in; those the picture does not name keep the
      // zeros set above.
      for (size_t i = 0; i < m_offsets.size() && i < 4; ++i) frame->planeOffset[i] = m_offsets[i];
      for (size_t i = 0; i < m_pitches.size() && i < 4; ++i) frame->pitch[i] = m_pitches[i];
    }
    // Refused calls return earlier and are not counted, so Samples() equals Returned() exactly
    // when each frame handed out has come back.
    ++m_samples;
    return true;
  }
  bool delSample(zorvik::_VIDEO_FRAME* frame) override {
    if (!frame || !frame->data) return false;
    bool buffer;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      // How to give the data back follows from the current picture, not from the frame. A frame
      // therefore has to return before the picture changes between a pixel buffer and copied
      // bytes.
      buffer = m_type.layout == 0;
    }
    if (buffer) {
      static_cast<vxrtc::PlatformPixelBuffer*>(frame->data)->Release();
    } else {
      std::free(frame->data);
    }
    // With the pointer cleared, returning the same frame twice answers false and is counted once.
    frame->data = nullptr;
    ++m_returned;
    return true;
  }
  double getTime() override {
    // The clock stands still at 0, so a sample time of 3600 stays an hour ahead for the whole
    // test.
    ++m_timeReads;
    return 0.0;
  }

  ~ScriptedSource() override {
    if (m_buffer) m_buffer->Release();
  }

 private:
  std::mutex m_lock;
  zorvik::_VIDEO_MEDIATYPE m_type = {0, 0, 0.0f, 0};
  std::vector<uint8_t> m_bytes;
  std::vector<int64_t> m_offsets;
  std::vector<int> m_pitches;
  vxrtc::PlatformPixelBuffer* m_buffer = nullptr;
  std::atomic<bool> m_available{true};
  std::atomic<double> m_sampleTime{0.0};
  std::atomic<int> m_samples{0};
  std::atomic<int> m_returned{0};
  std::atomic<int> m_timeReads{0};
  std::atomic<int> m_refs{0};
  std::atomic<zorvik::IVideoSourceDelegate*> m_delegate{nullptr};
};

}  // namespace scenegl_testing

#endif  // MODULES_SCENEGL_TESTS_PRESENTER_SUPPORT_H_
