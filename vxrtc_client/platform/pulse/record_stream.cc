#include "vxrtc_client/platform/pulse/record_stream.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>

#include "vx_utility/Clock.h"
#include "vxrtc_client/platform/pulse/stream_setup.h"
#include "zorvik/platform/pulse_connection.h"

namespace vxrtc_client {
namespace {

constexpr char kClientName[] = "vxrtc_client record";
constexpr uint64_t kBytesPerSecond = 48000 * 2 * 2;

}  // namespace

std::unique_ptr<PulseRecordStream> PulseRecordStream::Open(const std::string& source, size_t fragmentBytes,
                                                           DataCallback callback, std::string* error) {
  return Open(
      source, fragmentBytes,
      [callback](const uint8_t* data, size_t size, int64_t) {
        if (callback) callback(data, size);
      },
      error);
}

std::unique_ptr<PulseRecordStream> PulseRecordStream::Open(const std::string& source, size_t fragmentBytes,
                                                           TimedDataCallback callback, std::string* error) {
  std::unique_ptr<PulseRecordStream> stream(new PulseRecordStream());
  stream->m_connection = zorvik::PulseConnection::Connect(kClientName, kConnectTimeoutMs, error);
  if (!stream->m_connection) return nullptr;
  stream->m_callback = std::move(callback);
  zorvik::PulseConnection& connection = *stream->m_connection;
  zorvik::PulseConnection::Lock lock(connection);
  pa_stream* s = NewDeviceStream(connection, "loopback", error);
  if (!s) return nullptr;
  stream->m_stream = s;
  pa_stream_set_read_callback(s, &PulseRecordStream::OnRead, stream.get());
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(-1);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(fragmentBytes);
  // Timing updates tell how long ago the source took what is readable.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                    PA_STREAM_AUTO_TIMING_UPDATE);
  if (pa_stream_connect_record(s, source.c_str(), &attr, flags) < 0) {
    *error = connection.LastError();
    return nullptr;
  }
  if (!WaitUntilStreamReady(connection, s, kOpenTimeoutMs, error)) return nullptr;
  return stream;
}

PulseRecordStream::~PulseRecordStream() {
  if (!m_connection) return;
  {
    zorvik::PulseConnection::Lock lock(*m_connection);
    ReleaseStream(m_stream);
  }
  m_connection.reset();
}

void PulseRecordStream::OnRead(pa_stream* stream, size_t, void* userdata) {
  auto* self = static_cast<PulseRecordStream*>(userdata);
  // The latency covers the source's and everything readable: the first
  // readable byte was taken that long ago.
  int64_t firstUs = -1;
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_stream_get_latency(stream, &latency, &negative) == 0)
    firstUs = vx_utility::MonotonicTimeInMicroseconds() - (negative ? -1 : 1) * static_cast<int64_t>(latency);
  uint64_t offset = 0;
  // Everything readable now, one fragment after the other.
  while (pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    size_t size = 0;
    if (pa_stream_peek(stream, &data, &size) < 0) return;
    if (size == 0) return;
    const int64_t capturedUs = firstUs < 0 ? -1 : firstUs + static_cast<int64_t>(offset * 1000000 / kBytesPerSecond);
    // A hole (data null) is a gap in the recording: nothing to append.
    if (data && self->m_callback) self->m_callback(static_cast<const uint8_t*>(data), size, capturedUs);
    offset += size;
    pa_stream_drop(stream);
  }
}

}  // namespace vxrtc_client
