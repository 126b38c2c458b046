// Random packets in random order into a video and an audio receiving queue,
// with flushes and user changes in between; every ready frame is taken out.
//
// Input: records of [op][length, 2 bytes big-endian][body]. Op bits 0-2
// pick the action, bits 3-7 become attribute bits of a packet.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vxrtc/network/rtp_rtcp/remote_track.h"
#include "vxrtc/network/rtp_rtcp/rtp_receiving_queue.h"
#include "vx_utility/logging.h"

namespace {

class NullObserver : public vxrtc::InBoundRtpObserver {
 public:
  void OnRecvRtpPacket(uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void OnLostRtpPacket(uint32_t, uint32_t) override {}
  void OnDropRtpPacket(uint32_t, uint32_t) override {}
  void OnRecvDropDummyAudioPacket(uint32_t, uint32_t) override {}
  void OnMaxDelay(uint32_t, uint32_t) override {}
};

class QuietSink : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char*, vx_utility::LoggingSeverity) override {}
  void SetDumpScopeLog(bool) override {}
};

// A packet from raw bytes, or (structured) a header made from the first
// bytes of the body with the rest as payload.
std::unique_ptr<vxrtc::RTPPacket> MakePacket(bool audio, bool structured, bool marker, const uint8_t* body,
                                             size_t length, uint32_t attribute_bits) {
  std::vector<uint8_t> bytes;
  if (structured) {
    if (length < 6) return nullptr;
    bytes = {static_cast<uint8_t>(0x90), static_cast<uint8_t>((marker ? 0x80 : 0) | (audio ? 111 : 100)), body[0],
             body[1], body[2], body[3], body[4], body[5], 0, 0, 0, 0, 0xBE, 0xDE, 0, 1,
             static_cast<uint8_t>(audio ? 0x10 : 0x40), 0x05, 0, 0};
    bytes.insert(bytes.end(), body + 6, body + length);
  } else {
    bytes.assign(body, body + length);
  }
  std::unique_ptr<vxrtc::RTPPacket> packet(new vxrtc::RTPPacket(
      audio ? vxrtc::RtpHeaderExtensionMap::GetAudioExtensionMap() : vxrtc::RtpHeaderExtensionMap::GetVideoExtensionMap()));
  if (!packet->Parse(bytes.data(), bytes.size())) return nullptr;
  vxrtc::CustomRtpAttribute attribute;
  attribute.attribute_bits = attribute_bits;
  packet->SetCustomAttribute(attribute);
  return packet;
}

void Drain(vxrtc::RtpReceivingQueue& queue) {
  while (!queue.IsEmpty()) {
    if (queue.IsAudio()) {
      std::unique_ptr<vxrtc::RtpAudioFrame> frame = queue.NextAudioFrame();
      if (frame && frame->GetFrameSize() > 0) (void)frame->GetFrameBuffer()[frame->GetFrameSize() - 1];
    } else {
      std::unique_ptr<vxrtc::RtpVideoFrame> frame = queue.NextVideoFrame();
      const vxrtc::EncodedImage* image = frame ? frame->GetEncodedImage() : nullptr;
      if (image && image->_length > 0) (void)image->_buffer[image->_length - 1];
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietSink sink;
  vx_utility::LogMessage::AddLogSink(&sink);
  vx_utility::LogMessage::LogToDebug(vx_utility::LS_NONE);
  NullObserver observer;
  vxrtc::RtpReceivingQueue video;
  vxrtc::RtpReceivingQueue audio;
  video.Initialize(vxrtc::kRemoteVideoSsrcBase, false, &observer);
  audio.Initialize(vxrtc::kRemoteAudioSsrcBase, true, &observer);
  size_t pos = 0;
  while (pos + 3 <= size) {
    const uint8_t op = data[pos];
    size_t length = (static_cast<size_t>(data[pos + 1]) << 8) | data[pos + 2];
    pos += 3;
    if (length > size - pos) length = size - pos;
    const uint8_t* body = data + pos;
    pos += length;
    const uint32_t bits = static_cast<uint32_t>(op >> 3) << 1;
    switch (op & 7) {
      case 0:
      case 1:
      case 2:
      case 3: {
        const bool audio_packet = op & 1;
        std::unique_ptr<vxrtc::RTPPacket> packet = MakePacket(audio_packet, op & 2, op & 0x80, body, length, bits);
        if (packet) (audio_packet ? audio : video).OnProcessPacket(std::move(packet));
        break;
      }
      case 4:
        video.Flush();
        audio.Flush();
        break;
      case 5:
        video.OnUserChanged();
        audio.OnUserChanged();
        break;
      case 6:
        audio.OutputRtpPacketFromQueue();
        break;
      default:
        Drain(video);
        Drain(audio);
        break;
    }
    if (op & 0x40) {
      Drain(video);
      Drain(audio);
    }
  }
  vx_utility::LogMessage::AddLogSink(nullptr);
  return 0;
}
