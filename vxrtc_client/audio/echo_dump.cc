#include "vxrtc_client/audio/echo_dump.h"

#include <algorithm>
#include <limits>
#include <new>

#include "vxrtc_client/base/dprint.h"

// The blob's 16-bit fields are little-endian; the utility writer's host
// order writes them so here.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the voice-dump blob is written in host order");

namespace vxrtc_client {

namespace {

constexpr int kSampleRate = 48000;
constexpr int kChannels = 2;
constexpr int32_t kBitrate = 256000;

// The count fields are 16 bits wide: a longer stream is cut rather than
// written with a count that wrapped.
constexpr size_t kMaxPackets = std::numeric_limits<uint16_t>::max();
constexpr size_t kMaxDelayBytes = 2 * kMaxPackets + 1;

template <typename T>
void* ResizeStream(std::vector<T>* stream, int size, size_t count,
                   const char* signature, int index) {
  dprintInfo("%s, idx = %d, size = %d\n", signature, index, size);
  if (size < 0) return nullptr;
  try {
    stream->resize(count);
  } catch (const std::bad_alloc&) {
    dprintError("%s, no memory for %d bytes\n", signature, size);
    return nullptr;
  }
  return stream->data();
}

void PatchUInt16(vx_utility::ByteBufferWriter* out, uint32_t offset,
                 uint16_t value) {
  const uint32_t end = out->length;
  out->length = offset;
  out->WriteUInt16(value);
  out->length = end;
}

size_t DelayBytes(const EchoDumpBuffer& buffer) {
  return std::min(buffer.delay().size(), kMaxDelayBytes);
}

}  // namespace

void* EchoDumpBuffer::GetFarEnd(int size) {
  return ResizeStream(&m_farEnd, size, static_cast<size_t>(size) / 2,
                      "virtual void *EchoDumpBuffer::GetFarEnd(int)", m_index);
}

void* EchoDumpBuffer::GetNearEnd(int size) {
  return ResizeStream(&m_nearEnd, size, static_cast<size_t>(size) / 2,
                      "virtual void *EchoDumpBuffer::GetNearEnd(int)", m_index);
}

void* EchoDumpBuffer::GetResult(int size) {
  return ResizeStream(&m_result, size, static_cast<size_t>(size) / 2,
                      "virtual void *EchoDumpBuffer::GetResult(int)", m_index);
}

void* EchoDumpBuffer::GetDelay(int size) {
  return ResizeStream(&m_delay, size, static_cast<size_t>(size),
                      "virtual void *EchoDumpBuffer::GetDelay(int)", m_index);
}

EchoDump::EchoDump()
    : m_opus("~EchoDump"),
      m_encoder(m_opus.CreateEncoder()),
      m_packetSize(0),
      m_blob(vx_utility::ByteBuffer::HOST_ORDER) {
  if (!m_encoder) return;
  const int samples = m_encoder->Init(kSampleRate, kChannels, false, true);
  m_packetSize = static_cast<int16_t>(2 * samples);
  if (m_packetSize <= 0) {
    m_encoder.reset();
    return;
  }
  m_encoder->SetBitrate(kBitrate);
  Reset(1);
}

EchoDump::~EchoDump() = default;

void EchoDump::Reset(uint32_t count) {
  m_buffers.clear();
  try {
    m_buffers.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
      m_buffers.emplace_back(static_cast<int>(i));
  } catch (const std::bad_alloc&) {
    dprintError("%s, no memory for %u buffers\n",
                "void EchoDump::Reset(uint32_t)", count);
    m_buffers.clear();
  }
}

int EchoDump::Encode(const int16_t* pcm, size_t count,
                     vx_utility::ByteBufferWriter* out) {
  static const char kSignature[] =
      "int EchoDump::Encode(const int16_t *, size_t, ByteBufferWriter *)";
  dprintWatch("Encode size=%d\n", static_cast<int>(count * 2));
  const uint32_t start = out->length;
  out->WriteUInt16(0);
  if (!m_encoder || m_packetSize <= 0 || !pcm) return 2;

  const size_t step = static_cast<size_t>(m_packetSize);
  size_t packets = count / step;
  if (packets > kMaxPackets) {
    dprintError("%s, %zu packets exceed the count field; %zu are kept\n",
                kSignature, packets, kMaxPackets);
    packets = kMaxPackets;
  }
  uint8_t payload[kMaxPacketBytes];
  uint16_t written = 0;
  for (size_t i = 0; i < packets; ++i) {
    const int length =
        m_encoder->Encode(pcm + i * step, payload, kMaxPacketBytes, nullptr);
    // A refused packet is left out, so the write position never moves back.
    if (length < 0 || length > kMaxPacketBytes) {
      dprintError("%s, packet %zu not encoded (%d), left out\n", kSignature, i,
                  length);
      continue;
    }
    out->WriteUInt16(static_cast<uint16_t>(length));
    out->WriteBytes(reinterpret_cast<const char*>(payload),
                    static_cast<uint32_t>(length));
    ++written;
  }
  PatchUInt16(out, start, written);
  return static_cast<int>(out->length - start);
}

uint32_t EchoDump::CalcRequiredBufferSize() const {
  uint64_t room = 2;  // the two-instance marker
  if (m_packetSize <= 0) return static_cast<uint32_t>(room);
  const size_t step = static_cast<size_t>(m_packetSize);
  for (const EchoDumpBuffer& buffer : m_buffers) {
    const size_t values = buffer.far_end().size() + buffer.near_end().size() +
                          buffer.result().size();
    const uint64_t packets = std::min(values / step, 3 * kMaxPackets);
    room += packets * (kMaxPacketBytes + 2) + 3 * 2 + DelayBytes(buffer) + 2;
  }
  return static_cast<uint32_t>(
      std::min<uint64_t>(room, std::numeric_limits<uint32_t>::max()));
}

uint8_t* EchoDump::EncodeStreams(int& size) {
  size = 0;
  if (!m_encoder) return nullptr;
  if (m_buffers.size() > 1) return EncodeStreams2(size);
  return Pack(false, size);
}

uint8_t* EchoDump::EncodeStreams2(int& size) {
  size = 0;
  if (!m_encoder) return nullptr;
  return Pack(true, size);
}

uint8_t* EchoDump::Pack(bool marker, int& size) {
  const uint32_t room = CalcRequiredBufferSize();
  if (room > static_cast<uint32_t>(std::numeric_limits<int>::max())) {
    dprintError("%s, %u bytes exceed the blob's size field\n",
                "uint8_t *EchoDump::EncodeStreams(int &)", room);
    return nullptr;
  }
  // One allocation of the whole room; nothing below grows it.
  m_blob.Construct(nullptr, room);
  if (!m_blob.bytes) return nullptr;
  if (marker) {
    m_blob.WriteUInt16(kTwoInstanceMarker);
    for (const EchoDumpBuffer& buffer : m_buffers) PackBuffer(buffer);
  } else if (!m_buffers.empty()) {
    PackBuffer(m_buffers.front());
  }
  size = static_cast<int>(m_blob.length);
  return reinterpret_cast<uint8_t*>(m_blob.bytes);
}

void EchoDump::PackBuffer(const EchoDumpBuffer& buffer) {
  Encode(buffer.far_end().data(), buffer.far_end().size(), &m_blob);
  Encode(buffer.near_end().data(), buffer.near_end().size(), &m_blob);
  Encode(buffer.result().data(), buffer.result().size(), &m_blob);
  const size_t delay = DelayBytes(buffer);
  m_blob.WriteUInt16(static_cast<uint16_t>(delay / 2));
  if (delay > 0)
    m_blob.WriteBytes(reinterpret_cast<const char*>(buffer.delay().data()),
                      static_cast<uint32_t>(delay));
}

}  // namespace vxrtc_client
