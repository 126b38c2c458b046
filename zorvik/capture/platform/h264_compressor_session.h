// A compression session over the H.264 compressor. A real-time session
// codes on a thread of its own, as a hardware encoder does, so whoever
// feeds it only waits when pictures come faster than they are coded; its
// output is delivered on that thread. Other sessions code within the call.
#ifndef ZORVIK_CAPTURE_PLATFORM_H264_COMPRESSOR_SESSION_H_
#define ZORVIK_CAPTURE_PLATFORM_H264_COMPRESSOR_SESSION_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "zorvik/capture/platform/h264_compressor.h"

namespace zorvik {

class H264CompressorSession {
 public:
  // Each picture's Annex-B bytes, the time given with it, and the tag of
  // the submission whose coding gave it (in real time, its own).
  typedef std::function<void(const uint8_t* data, int size, int64_t time, uint32_t tag)> Output;

  // Null when the compressor cannot be opened. A real-time configuration
  // gets the session thread.
  static std::unique_ptr<H264CompressorSession> Create(const H264CompressorConfig& config, Output output);
  // Codes what is queued and outputs every pending picture first.
  ~H264CompressorSession();
  H264CompressorSession(const H264CompressorSession&) = delete;
  H264CompressorSession& operator=(const H264CompressorSession&) = delete;

  // Takes the caller's reference to the picture and returns true, or
  // returns false and leaves it. On the session thread a picture that
  // cannot be coded is logged and released.
  bool Submit(vxrtc::PlatformPixelBuffer* picture, bool keyFrame, int64_t time, uint32_t tag);
  // Waits for the queued pictures, then outputs every pending one. False
  // when the compressor did not start again.
  bool Flush();
  // From the next picture submitted.
  void SetBitrate(unsigned kbps);

 private:
  struct Job {
    vxrtc::PlatformPixelBuffer* picture;
    bool keyFrame;
    int64_t time;
    uint32_t tag;
    bool newBitrate;
    unsigned kbps;
  };

  H264CompressorSession(std::unique_ptr<H264Compressor> compressor, Output output);
  void Run();
  // Under m_codeLock.
  bool Code(const Job& job);
  H264Compressor::Output OutputFor(uint32_t tag);
  bool Threaded() const { return m_thread.joinable(); }

  const Output m_output;
  std::unique_ptr<H264Compressor> m_compressor;
  // Held while the compressor works, on whichever thread.
  std::mutex m_codeLock;
  uint32_t m_lastTag = 0;

  std::mutex m_queueLock;
  std::condition_variable m_changed;
  std::deque<Job> m_queue;
  bool m_busy = false;
  bool m_stop = false;
  bool m_newBitrate = false;
  unsigned m_kbps = 0;
  std::thread m_thread;
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_PLATFORM_H264_COMPRESSOR_SESSION_H_
