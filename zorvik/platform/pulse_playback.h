// A playback stream on one sink: interleaved PCM written in pieces, each
// told when it will play on the stream's clock, and the clock itself
// (pa_stream_get_time). Pausing corks the stream, a reset drops what has
// not played yet, a drain lets it play out and then reports the stream as
// no longer running.
#ifndef ZORVIK_PLATFORM_PULSE_PLAYBACK_H_
#define ZORVIK_PLATFORM_PULSE_PLAYBACK_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zorvik/platform/pulse_connection.h"

struct pa_stream;

namespace zorvik {

struct PcmFormat {
  enum Sample { kS16, kFloat32 };
  Sample sample = kS16;
  uint32_t rate = 48000;
  uint32_t channels = 2;
  size_t BytesPerFrame() const { return (sample == kS16 ? 2 : 4) * channels; }
};

class PulsePlayback {
 public:
  // Bound of every wait on the server, connecting included.
  static constexpr unsigned kServerTimeoutMs = 3000;

  // Opens a stream on the sink named |sink| (null or "*": the default
  // sink), silent from the start when |muted|. Null with error filled when
  // there is no server, no such sink or the format is refused.
  static std::unique_ptr<PulsePlayback> Open(const PcmFormat& format, const char* sink, bool muted,
                                             std::string* error);
  ~PulsePlayback();
  PulsePlayback(const PulsePlayback&) = delete;
  PulsePlayback& operator=(const PulsePlayback&) = delete;

  // Queues whole frames; *startUs is the stream time at which the first
  // of them plays. False when the server refuses the data.
  bool Write(const void* data, size_t bytes, int64_t* startUs);
  // Microseconds played so far on the stream's clock (never backwards).
  int64_t PlayedUs();
  void Pause();
  void Resume();
  // Drops everything queued and not yet played; the clock goes on.
  void Reset();
  void SetVolume(double volume);
  // Plays out what is queued; Running() turns false when that is done.
  void DrainAsync();
  // Drops what is queued and stops at once.
  void Stop();
  bool Running();
  // True once after the stream ran out of data: everything written has
  // played, whatever the clock says.
  bool TakeUnderflow();

  const PcmFormat& format() const { return m_format; }

 private:
  PulsePlayback(const PcmFormat& format, std::unique_ptr<PulseConnection> connection);
  static void OnStreamState(pa_stream* stream, void* userdata);
  static void OnDrained(pa_stream* stream, int success, void* userdata);
  static void OnUnderflow(pa_stream* stream, void* userdata);
  void Cork(bool cork);
  // A new stream on the sink, ready; null with error filled.
  pa_stream* Connect(bool corked, std::string* error);
  static void Disconnect(pa_stream* stream);
  int64_t PlayedLocked();

  PcmFormat m_format;
  std::unique_ptr<PulseConnection> m_connection;
  std::string m_sink;
  pa_stream* m_stream = nullptr;
  // Written under the main-loop lock.
  // Clock of the streams replaced by Reset.
  int64_t m_baseUs = 0;
  uint32_t m_volume = 0;
  bool m_running = true;
  bool m_underflow = false;
};

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_PULSE_PLAYBACK_H_
