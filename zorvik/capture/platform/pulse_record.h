// A record stream from one source of the sound server, in the kernel's PCM
// form (s16le, 2 channels, 48000 Hz) whatever the source's own format. The
// stream never follows its source elsewhere: a removed source ends it, and
// that is reported as lost.
#ifndef ZORVIK_CAPTURE_PLATFORM_PULSE_RECORD_H_
#define ZORVIK_CAPTURE_PLATFORM_PULSE_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct pa_stream;

namespace zorvik {

class PulseConnection;

class PulseRecord {
 public:
  // A busy server can take seconds to set a stream up; a missing one fails
  // at once, so the bound is generous.
  static constexpr unsigned kConnectTimeoutMs = 5000;
  static constexpr unsigned kFragmentBytes = 1920;

  // Both run on the server connection's thread; neither may call back into
  // this object.
  typedef std::function<void(const uint8_t* data, size_t size)> DataHandler;
  typedef std::function<void()> LostHandler;

  // Null with error filled when the server or the source is missing.
  static std::unique_ptr<PulseRecord> Open(const std::string& source, DataHandler onData, LostHandler onLost,
                                           std::string* error);
  // Returns once no handler runs any more.
  ~PulseRecord();
  PulseRecord(const PulseRecord&) = delete;
  PulseRecord& operator=(const PulseRecord&) = delete;

 private:
  PulseRecord() = default;
  static void OnState(pa_stream* stream, void* userdata);
  static void OnRead(pa_stream* stream, size_t bytes, void* userdata);

  std::unique_ptr<PulseConnection> m_connection;
  pa_stream* m_stream = nullptr;
  DataHandler m_onData;
  LostHandler m_onLost;
  bool m_ready = false;
  bool m_lost = false;
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_PLATFORM_PULSE_RECORD_H_
