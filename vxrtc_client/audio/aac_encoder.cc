#include "vxrtc_client/audio/aac_encoder.h"

#include <cstring>

#include "vx_utility/bitbuffer.h"
#include "vxrtc_client/base/dprint.h"
#include "vxrtc_client/platform/aac_converter.h"

namespace vxrtc_client {
namespace {

constexpr char kConstructor[] = "AVFoundationAudioEncoder::AVFoundationAudioEncoder()";
constexpr char kInit[] = "bool AVFoundationAudioEncoder::Init()";
constexpr char kFinalize[] = "bool AVFoundationAudioEncoder::Finalize()";
constexpr char kEncode[] = "void AVFoundationAudioEncoder::Encode(uint8_t *, uint32_t)";
constexpr char kPrintFormat[] = "void printAudioStreamBasicDescription(AudioStreamBasicDescription)";

constexpr int kMaxFrameLength = 0x1FFF;
constexpr int64_t kUnitsPerSecond = 10000000;

struct StreamFormat {
  double rate;
  const char* id;
  unsigned flags;
  int bytesPerPacket;
  int framesPerPacket;
  int bytesPerFrame;
  int channels;
  int bits;
};

void PrintFormat(const StreamFormat& format) {
  dprintInfo("%s, Sample Rate: %f\n", kPrintFormat, format.rate);
  dprintInfo("%s, Format ID: %s\n", kPrintFormat, format.id);
  dprintInfo("%s, Format Flags: %X\n", kPrintFormat, format.flags);
  dprintInfo("%s, Bytes per Packet: %d\n", kPrintFormat, format.bytesPerPacket);
  dprintInfo("%s, Frames per Packet: %d\n", kPrintFormat, format.framesPerPacket);
  dprintInfo("%s, Bytes per Frame: %d\n", kPrintFormat, format.bytesPerFrame);
  dprintInfo("%s, Channels per Frame: %d\n", kPrintFormat, format.channels);
  dprintInfo("%s, Bits per Channel: %d\n", kPrintFormat, format.bits);
}

}  // namespace

int adtsDataForPacketLength(uint8_t* out, int payloadLength) {
  const uint32_t length = static_cast<uint32_t>(payloadLength + kAdtsHeaderSize) & kMaxFrameLength;
  vx_utility::BitBufferWriter writer(out, kAdtsHeaderSize);
  writer.WriteBits(0xFFF, 12);  // sync word
  writer.WriteBits(1, 1);       // MPEG-2
  writer.WriteBits(0, 2);       // layer
  writer.WriteBits(1, 1);       // no CRC
  writer.WriteBits(1, 2);       // AAC LC
  writer.WriteBits(3, 4);       // 48000 Hz
  writer.WriteBits(0, 1);       // private bit
  writer.WriteBits(1, 3);       // one channel
  writer.WriteBits(0, 4);       // original, home, copyright bits
  writer.WriteBits(length, 13);
  writer.WriteBits(0x7FF, 11);  // buffer fullness: variable rate
  writer.WriteBits(0, 2);       // one raw data block
  return kAdtsHeaderSize;
}

AVFoundationAudioEncoder::AVFoundationAudioEncoder() {
  dprintInfo("%s\n", kConstructor);
  if (!Init()) dprintError("%s, Init audio encoder fail.\n", kConstructor);
}

AVFoundationAudioEncoder::~AVFoundationAudioEncoder() { Finalize(); }

bool AVFoundationAudioEncoder::Init() {
  dprintInfo("%s\n", kInit);
  if (!m_queue) m_queue.reset(new SerialQueue("com.velmora.yorn.audioencoder.SerialQueue"));
  dprintInfo("%s, Source File format:\n", kInit);
  PrintFormat({48000.0, "lpcm", 0xC, 4, 1, 4, 2, 16});
  dprintInfo("%s, Destination File format:\n", kInit);
  PrintFormat({48000.0, "aac ", 2, 0, AacConverter::kFrameSamples, 0, 1, 0});
  m_converter = AacConverter::Create();
  dprintInfo("%s, AudioConverterNew()=%d, m_refConverter=0x%p\n", kInit, m_converter ? 0 : -1,
             static_cast<void*>(m_converter.get()));
  if (!m_converter) {
    dprintError("%s, AudioConverterNew fail\n", kInit);
    return false;
  }
  dprintInfo("%s, AudioConverterSetProperty(kAudioConverterEncodeBitRate, outputBitRate=%d)=%d\n", kInit,
             AacConverter::kBitRate, 0);
  dprintInfo("%s, AAC Encode Bitrate: %u\n", kInit, static_cast<unsigned>(m_converter->BitRate()));
  m_output.assign(kOutputCapacity, 0);
  return true;
}

bool AVFoundationAudioEncoder::Finalize() {
  dprintInfo("%s\n", kFinalize);
  // Frames already produced are delivered (or dropped without a sink)
  // before the queue goes.
  m_queue.reset();
  m_converter.reset();
  m_output.clear();
  m_output.shrink_to_fit();
  m_pcmQueue.clear();
  return true;
}

void AVFoundationAudioEncoder::Encode(uint8_t* pcm, uint32_t bytes) {
  if (bytes == 0 || !pcm || !m_converter || !m_queue) return;
  m_pcmQueue.emplace_back(pcm, pcm + bytes);
  // The converter's pull: whole chunks, oldest first, until a frame is
  // there or the queue is empty.
  while (!m_converter->HasFrame() && !m_pcmQueue.empty()) {
    const std::vector<uint8_t>& chunk = m_pcmQueue.front();
    std::vector<int16_t> samples(chunk.size() / 4 * 2);
    if (!samples.empty()) memcpy(samples.data(), chunk.data(), samples.size() * sizeof(int16_t));
    m_converter->Feed(samples.data(), samples.size() / 2);
    m_pcmQueue.pop_front();
  }
  std::vector<uint8_t> packet;
  if (!m_converter->Convert(&packet)) {
    dprintError("%s, the converter failed\n", kEncode);
  } else if (!packet.empty()) {
    const int payload = static_cast<int>(packet.size());
    if (payload + kAdtsHeaderSize > kMaxFrameLength || payload + kAdtsHeaderSize > static_cast<int>(m_output.size())) {
      dprintError("%s, an AAC frame of %d bytes does not fit a frame header\n", kEncode, payload);
    } else {
      std::vector<uint8_t> frame(static_cast<size_t>(payload + kAdtsHeaderSize));
      adtsDataForPacketLength(frame.data(), payload);
      memcpy(frame.data() + kAdtsHeaderSize, packet.data(), packet.size());
      // The input sample the frame's first decoded sample stands for: the
      // encoder's priming comes first, so the first frame starts before the
      // first input sample.
      const int64_t position = m_framesOut * AacConverter::kFrameSamples - m_converter->PrimingSamples();
      const int64_t timestamp = position * kUnitsPerSecond / AacConverter::kSampleRate;
      ++m_framesOut;
      m_queue->Async([this, frame, timestamp] { Deliver(frame, timestamp); });
    }
  }
  ++m_calls;
}

void AVFoundationAudioEncoder::Deliver(const std::vector<uint8_t>& frame, int64_t timestamp) {
  std::vector<uint8_t> copy(frame);
  size_t size = copy.size();
  int64_t stamp = timestamp;
  KAutoLock lock(m_lock);
  if (m_sink) m_sink->OnEncodedData(copy.data(), size, stamp);
}

void AVFoundationAudioEncoder::AddEncodedSink(IAudioEncodedData* sink) {
  KAutoLock lock(m_lock);
  m_sink = sink;
}

void AVFoundationAudioEncoder::RemoveEncodedSink(IAudioEncodedData*) {
  KAutoLock lock(m_lock);
  m_sink = nullptr;
}

void AVFoundationAudioEncoder::Flush() {
  if (m_queue) m_queue->Drain();
}

}  // namespace vxrtc_client
