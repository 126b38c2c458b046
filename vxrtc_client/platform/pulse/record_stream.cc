#include "vxrtc_client/platform/pulse/record_stream.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>

#include "vxrtc_client/platform/pulse/stream_setup.h"
#include "zorvik/platform/pulse_connection.h"

namespace vxrtc_client {
namespace {

constexpr char kClientName[] = "vxrtc_client record";

}  // namespace

std::unique_ptr<PulseRecordStream> PulseRecordStream::Open(const std::string& source, size_t fragmentBytes,
                                                           DataCallback callback, std::string* error) {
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
  if (pa_stream_connect_record(s, source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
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
  // Everything readable now, one fragment after the other.
  while (pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    size_t size = 0;
    if (pa_stream_peek(stream, &data, &size) < 0) return;
    if (size == 0) return;
    // A hole (data null) is a gap in the recording: nothing to append.
    if (data && self->m_callback) self->m_callback(static_cast<const uint8_t*>(data), size);
    pa_stream_drop(stream);
  }
}

}  // namespace vxrtc_client
