#include "vxrtc_client/platform/pulse/playback_stream.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>

#include <cstring>

#include "vxrtc_client/platform/pulse/stream_setup.h"
#include "zorvik/platform/pulse_connection.h"

namespace vxrtc_client {
namespace {

constexpr char kClientName[] = "vxrtc_client playback";
constexpr uint32_t kBytesPerMs = 48 * 4;

struct SinkQuery {
  zorvik::PulseConnection* connection;
  std::string name;
};

}  // namespace

std::unique_ptr<PulsePlaybackStream> PulsePlaybackStream::Open(const std::string& sink, unsigned targetMs,
                                                               size_t requestBytes, FillCallback callback,
                                                               std::string* error) {
  std::unique_ptr<PulsePlaybackStream> stream(new PulsePlaybackStream());
  stream->m_connection = zorvik::PulseConnection::Connect(kClientName, kConnectTimeoutMs, error);
  if (!stream->m_connection) return nullptr;
  stream->m_callback = std::move(callback);
  zorvik::PulseConnection& connection = *stream->m_connection;
  zorvik::PulseConnection::Lock lock(connection);
  pa_stream* s = NewDeviceStream(connection, "render", error);
  if (!s) return nullptr;
  stream->m_stream = s;
  pa_stream_set_write_callback(s, &PulsePlaybackStream::OnWrite, stream.get());
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = targetMs * kBytesPerMs;
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(requestBytes);
  attr.fragsize = static_cast<uint32_t>(-1);
  if (pa_stream_connect_playback(s, sink.empty() ? nullptr : sink.c_str(), &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                 nullptr) < 0) {
    *error = connection.LastError();
    return nullptr;
  }
  if (!WaitUntilStreamReady(connection, s, kOpenTimeoutMs, error)) return nullptr;
  return stream;
}

PulsePlaybackStream::~PulsePlaybackStream() {
  if (!m_connection) return;
  {
    zorvik::PulseConnection::Lock lock(*m_connection);
    ReleaseStream(m_stream);
  }
  m_connection.reset();
}

std::string PulsePlaybackStream::SinkName() {
  zorvik::PulseConnection::Lock lock(*m_connection);
  if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY) return std::string();
  SinkQuery query{m_connection.get(), std::string()};
  pa_operation* operation = pa_context_get_sink_info_by_index(
      m_connection->context(), pa_stream_get_device_index(m_stream),
      [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* q = static_cast<SinkQuery*>(userdata);
        if (!eol && info && info->name) q->name = info->name;
        if (eol) q->connection->Signal();
      },
      &query);
  m_connection->WaitFor(operation, kOpenTimeoutMs);
  return query.name;
}

size_t PulsePlaybackStream::RequestBytes() {
  zorvik::PulseConnection::Lock lock(*m_connection);
  const pa_buffer_attr* attr = m_stream ? pa_stream_get_buffer_attr(m_stream) : nullptr;
  return attr ? attr->minreq : 0;
}

void PulsePlaybackStream::OnWrite(pa_stream* stream, size_t bytes, void* userdata) {
  auto* self = static_cast<PulsePlaybackStream*>(userdata);
  while (bytes > 0) {
    void* data = nullptr;
    size_t size = bytes;
    if (pa_stream_begin_write(stream, &data, &size) < 0 || !data || size == 0) return;
    // Whole sample frames only.
    size -= size % 4;
    if (size == 0) {
      pa_stream_cancel_write(stream);
      return;
    }
    if (self->m_callback)
      self->m_callback(static_cast<uint8_t*>(data), size);
    else
      memset(data, 0, size);
    if (pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    bytes = size < bytes ? bytes - size : 0;
  }
}

}  // namespace vxrtc_client
