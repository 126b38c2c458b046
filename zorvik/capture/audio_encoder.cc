#include "zorvik/capture/audio_encoder.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "zorvik/capture/adts.h"
#include "zorvik/foundation/kernel_log.h"

namespace zorvik {
namespace {

constexpr unsigned kOutputTickets = 100;
constexpr unsigned kOutputTicketSize = 4096;
constexpr uint32_t kUnderrunMs = 999;

}  // namespace

CAudioEncoder::CAudioEncoder(unsigned bits, unsigned rate, unsigned channels, unsigned bitrate)
    : m_outputPool(kOutputTickets, kOutputTicketSize) {
  m_pBuffering.reset(new CThreader("AEncBuffering", Buffering, this, true, kOutputTickets, 4));
  SetAudioParam(channels, rate, bits);
  Init(bitrate);
}

CAudioEncoder::~CAudioEncoder() {
  // Frames already encoded still reach the callback, for a bounded time;
  // any left then go back to the pool, which outlives the worker.
  const uint32_t start = GetTickMs();
  while (m_outputPool.GetFreeTicketCount() < kOutputTickets && GetTickMs() - start <= kUnderrunMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  m_pBuffering.reset();
  m_converter.reset();
}

void CAudioEncoder::SetAudioParam(unsigned channels, unsigned rate, unsigned bits) {
  m_uChannels = channels;
  m_uFreq = rate;
  m_uBitsPerSample = bits;
  dprintf("[CAudioEncoder] Encoding parameter: %d channels, %dhz, %dbits per samples\n", channels, rate, bits);
}

void CAudioEncoder::Init(unsigned bitrate) {
  m_converter = AacConverter::Create(m_uFreq, m_uChannels, m_uBitsPerSample, kOutputBitrate);
  printf("=-----=, m_uChannels=%d, m_uBitsPerSample=%d, m_uFreq=%d, uBitrate=%d, status=%d\n", m_uChannels,
         m_uBitsPerSample, m_uFreq, bitrate, m_converter ? 0 : -1);
  dprintf("CAudioEncoder::Init(), AudioConverterNew()=%d, m_refConverter=0x%p\n", m_converter ? 0 : -1,
          static_cast<void*>(m_converter.get()));
  if (!m_converter) return;
  printf("AAC Encode Bitrate: %u\n", static_cast<unsigned>(m_converter->BitRate()));
  m_llHeldBytes = static_cast<int64_t>(m_converter->PrimingBytes());
  m_payload.reserve(32768);
}

void CAudioEncoder::SetCallback(AEncCallback callback, void* context) {
  std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
  m_pCallback = callback;
  m_pCallbackContext = context;
}

bool CAudioEncoder::EncodeOneFrame(CTicket* pcm, CTicket* out) {
  if (out) out->Free();
  if (!pcm) return false;
  const uint32_t bytes = pcm->GetDataSize();
  if (bytes == 0 || !m_converter) return true;
  size_t dropped = 0;
  const bool converted = m_converter->Convert(pcm->GetBuffer(), bytes, &m_payload, &dropped);
  m_llHeldBytes += static_cast<int64_t>(bytes) - static_cast<int64_t>(dropped);
  if (!converted) return true;
  if (m_payload.empty()) return true;
  m_llHeldBytes -= static_cast<int64_t>(m_uBitsPerSample) * m_uChannels * AacConverter::kFrameSamples / 8;
  // The end of the encoded audio, less one frame: the audio this frame holds.
  const int64_t byteRate = static_cast<int64_t>(m_uBitsPerSample) * m_uChannels * m_uFreq / 8;
  const int64_t time = pcm->m_llTimeStamp + (static_cast<int64_t>(bytes) - m_llHeldBytes) * 10000000 / byteRate -
                       10240000000LL / m_uFreq;
  Deliver(m_payload, time);
  return true;
}

void CAudioEncoder::Deliver(const std::vector<uint8_t>& payload, int64_t time) {
  const size_t size = payload.size() + kAdtsHeaderSize;
  if (size > kOutputTicketSize) {
    dprintf("[CAudioEncoder] Error! AAC frame of %u bytes does not fit a ticket\n", static_cast<unsigned>(size));
    return;
  }
  const uint32_t start = GetTickMs();
  CTicket* ticket = m_outputPool.GetFreeTicket();
  while (!ticket && GetTickMs() - start <= kUnderrunMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ticket = m_outputPool.GetFreeTicket();
  }
  if (!ticket) {
    dprintf("[CAudioEncoder] Warning! AAC Output buffer underrun!\n");
    ticket = m_outputPool.GetFreeTicket();
    if (!ticket) {
      dprintf("[CAudioEncoder] Error! no ticket!!!?\n");
      return;
    }
  }
  adtsDataForPacketLength(ticket->GetBuffer(), static_cast<int>(payload.size()));
  memcpy(ticket->GetBuffer() + kAdtsHeaderSize, payload.data(), payload.size());
  ticket->SetDataSize(static_cast<unsigned>(size));
  ticket->m_llTimeStamp = time;
  m_pBuffering->ProcessTicket(ticket);
}

int CAudioEncoder::Buffering(void* context, CTicket* frame, CTicket* out) {
  auto* self = static_cast<CAudioEncoder*>(context);
  {
    std::lock_guard<std::recursive_mutex> lock(self->m_callbackLock);
    if (frame && self->m_pCallback) self->m_pCallback(self->m_pCallbackContext, frame);
  }
  if (out) out->Free();
  return -1;
}

IAEnc* CreateAudioEncoder(unsigned bits, unsigned rate, unsigned channels, unsigned bitrate) {
  return new CAudioEncoder(bits, rate, channels, bitrate);
}

}  // namespace zorvik
