#include "zorvik/capture/platform/pulse_record.h"

#include <pulse/context.h>
#include <pulse/stream.h>

#include <vector>

#include "zorvik/platform/pulse_connection.h"

namespace zorvik {

std::unique_ptr<PulseRecord> PulseRecord::Open(const std::string& source, DataHandler onData, LostHandler onLost,
                                               std::string* error) {
  std::unique_ptr<PulseConnection> connection = PulseConnection::Connect("Zorvik", kConnectTimeoutMs, error);
  if (!connection) return nullptr;
  std::unique_ptr<PulseRecord> record(new PulseRecord());
  record->m_connection = std::move(connection);
  record->m_onData = std::move(onData);
  record->m_onLost = std::move(onLost);
  PulseConnection& server = *record->m_connection;
  PulseConnection::Lock lock(server);
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = 48000;
  spec.channels = 2;
  record->m_stream = pa_stream_new(server.context(), "capture", &spec, nullptr);
  if (!record->m_stream) {
    *error = server.LastError();
    return nullptr;
  }
  pa_stream_set_state_callback(record->m_stream, &PulseRecord::OnState, record.get());
  pa_stream_set_read_callback(record->m_stream, &PulseRecord::OnRead, record.get());
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = kFragmentBytes;
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_record(record->m_stream, source.empty() ? nullptr : source.c_str(), &attr, flags) < 0) {
    *error = server.LastError();
    return nullptr;
  }
  pa_stream* stream = record->m_stream;
  const bool settled = server.WaitUntil(
      [stream] {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
      },
      kConnectTimeoutMs);
  if (!settled || pa_stream_get_state(stream) != PA_STREAM_READY) {
    *error = settled ? server.LastError() : "the record stream did not start";
    return nullptr;
  }
  record->m_ready = true;
  return record;
}

PulseRecord::~PulseRecord() {
  if (!m_stream) return;
  {
    PulseConnection::Lock lock(*m_connection);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))) pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
  }
  m_stream = nullptr;
  // The connection's destructor stops its thread after this.
}

void PulseRecord::OnState(pa_stream* stream, void* userdata) {
  auto* self = static_cast<PulseRecord*>(userdata);
  self->m_connection->Signal();
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (self->m_ready && !self->m_lost && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
    self->m_lost = true;
    if (self->m_onLost) self->m_onLost();
  }
}

void PulseRecord::OnRead(pa_stream* stream, size_t, void* userdata) {
  auto* self = static_cast<PulseRecord*>(userdata);
  const void* data = nullptr;
  size_t size = 0;
  while (pa_stream_readable_size(stream) > 0) {
    if (pa_stream_peek(stream, &data, &size) < 0) return;
    if (size == 0) return;
    if (data) {
      self->m_onData(static_cast<const uint8_t*>(data), size);
    } else {
      // A hole in the stream is silence of its length.
      std::vector<uint8_t> silence(size, 0);
      self->m_onData(silence.data(), size);
    }
    pa_stream_drop(stream);
  }
}

}  // namespace zorvik
