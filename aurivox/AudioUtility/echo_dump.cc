#include "aurivox/AudioUtility/echo_dump.h"

#include <new>

#include "aurivox/AudioUtility/aurivox_log.h"
#include "vx_utility/byte_buffer.h"

namespace aurivox {

namespace {

std::unique_ptr<RingBuffer> MakeRing(int capacity) {
  std::unique_ptr<RingBuffer> ring(new (std::nothrow) RingBuffer(capacity));
  if (ring && ring->capacity() != capacity) ring.reset();
  return ring;
}

// Copies one ring into the buffer the provider gives for its fill size.
void CopyOut(const RingBuffer& ring, void* (IEchoDumpBuffer::*get)(int), IEchoDumpBuffer* provider) {
  const int size = ring.get_data_size();
  if (void* buffer = (provider->*get)(size)) ring.get_data(static_cast<uint8_t*>(buffer), size);
}

}  // namespace

void EchoDump::Drop() {
  render_.reset();
  capture_.reset();
  result_.reset();
  delay_.reset();
}

void EchoDump::set_echo_dump(IEchoDumpBuffer* provider) {
  AURIVOX_LOG(LS_INFO, "[%s](@%p)", name_, static_cast<void*>(provider));
  if (!provider) {
    Drop();
    provider_ = nullptr;
  } else if (!provider_) {
    render_ = MakeRing(kStreamBytes);
    capture_ = MakeRing(kStreamBytes);
    result_ = MakeRing(kStreamBytes);
    delay_ = MakeRing(kDelayBytes);
    if (render_ && capture_ && result_ && delay_) {
      provider_ = provider;
    } else {
      Drop();
      AURIVOX_LOG(LS_ERROR, "[%s]->: fail to allocate %i-byte memory", name_, kStreamBytes);
    }
  } else {
    provider_ = provider;
  }
  AURIVOX_LOG(LS_INFO, "[%s]->", name_);
}

void EchoDump::get_echo_dump() {
  AURIVOX_LOG(LS_INFO, "[%s]", name_);
  if (!active()) {
    AURIVOX_LOG(LS_ERROR,
                "[%s]->: echo_dump[@%p], ren_queue[@%p], cap_queue[@%p], cap_out_queue[@%p], "
                "delay_queue[@%p]",
                name_, static_cast<void*>(provider_), static_cast<void*>(render_.get()),
                static_cast<void*>(capture_.get()), static_cast<void*>(result_.get()),
                static_cast<void*>(delay_.get()));
    return;
  }
  CopyOut(*render_, &IEchoDumpBuffer::GetFarEnd, provider_);
  CopyOut(*capture_, &IEchoDumpBuffer::GetNearEnd, provider_);
  CopyOut(*result_, &IEchoDumpBuffer::GetResult, provider_);

  const int delay_size = delay_->get_data_size();
  if (void* buffer = provider_->GetDelay(delay_size + 2)) {
    vx_utility::ByteBufferWriter header(vx_utility::ByteBuffer::HOST_ORDER);
    header.WriteUInt16(static_cast<uint16_t>(frames_since_delay_record_));
    auto* bytes = static_cast<uint8_t*>(buffer);
    bytes[0] = static_cast<uint8_t>(header.bytes[0]);
    bytes[1] = static_cast<uint8_t>(header.bytes[1]);
    delay_->get_data(bytes + 2, delay_size);
  }
  AURIVOX_LOG(LS_INFO, "[%s]->", name_);
}

void EchoDump::RecordInput(const uint8_t* capture, const uint8_t* render, int length) {
  if (!capture) return;
  ++frames_since_delay_record_;
  if (!active()) return;
  capture_->put_data(capture, length);
  if (render) render_->put_data(render, length);
}

void EchoDump::RecordOutput(const uint8_t* out, int bytes) {
  if (out && active()) result_->put_data(out, bytes);
}

void EchoDump::RecordDelay(int delay_ms) {
  if (active()) {
    vx_utility::ByteBufferWriter value(vx_utility::ByteBuffer::HOST_ORDER);
    value.WriteUInt16(static_cast<uint16_t>(static_cast<int16_t>(delay_ms)));
    delay_->put_data(reinterpret_cast<const uint8_t*>(value.bytes), 2);
  }
  frames_since_delay_record_ = 0;
}

}  // namespace aurivox
