#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "vxrtc/media/video/h264/h264_common.h"
#include "vxrtc/media/video/h264/rtp_format_h264.h"
#include "vxrtc/network/rtp_rtcp/rtp_packet.h"

namespace {

// A 1080p High-profile SPS and PPS as x264 writes them.
const uint8_t kSps[] = {0x67, 0x64, 0x00, 0x28, 0xac, 0xb2, 0x00, 0xf0, 0x04, 0x4f, 0xcb,
                        0x80, 0x88, 0x00, 0x00, 0x03, 0x00, 0x08, 0x00, 0x00, 0x03, 0x01,
                        0xe0, 0x78, 0xc1, 0x92, 0x40};
const uint8_t kPps[] = {0x68, 0xeb, 0xc3, 0xcb, 0x22, 0xc0};

// An Annex-B key frame: SPS, PPS and four IDR slices of 50 kB each, whose
// bodies never form a start code.
struct KeyFrame {
  KeyFrame() {
    std::mt19937 random(1080);
    Append(kSps, sizeof(kSps));
    Append(kPps, sizeof(kPps));
    for (int slice = 0; slice < 4; ++slice) {
      std::vector<uint8_t> body(50000);
      body[0] = 0x65;
      for (size_t i = 1; i < body.size(); ++i) body[i] = static_cast<uint8_t>(random() % 255 + 1);
      Append(body.data(), body.size());
    }
    const std::vector<vxrtc::H264::NaluIndex> nalus =
        vxrtc::H264::FindNaluIndices(bytes.data(), static_cast<uint32_t>(bytes.size()));
    fragmentation.VerifyAndAllocateFragmentationHeader(static_cast<uint16_t>(nalus.size()));
    for (size_t i = 0; i < nalus.size(); ++i) {
      fragmentation.fragmentationOffset[i] = nalus[i].payload_offset;
      fragmentation.fragmentationLength[i] = nalus[i].payload_size;
    }
  }

  void Append(const uint8_t* data, size_t size) {
    bytes.insert(bytes.end(), {0, 0, 0, 1});
    bytes.insert(bytes.end(), data, data + size);
  }

  std::vector<uint8_t> bytes;
  vxrtc::RTPFragmentationHeader fragmentation;
};

const KeyFrame& Frame() {
  static const KeyFrame frame;
  return frame;
}

void BM_PacketizeKeyFrame1080p(benchmark::State& state) {
  const KeyFrame& frame = Frame();
  const size_t max_payload = static_cast<size_t>(state.range(0));
  const vxrtc::RtpHeaderExtensionMap* map =
      vxrtc::RtpHeaderExtensionMap::GetVideoExtensionMap();
  vxrtc::RTPPacket packet(map);
  int64_t packets = 0;
  for (auto _ : state) {
    vxrtc::RtpPacketizerH264 packetizer(max_payload, vxrtc::NonInterleaved);
    packetizer.SetPayloadData(frame.bytes.data(), frame.bytes.size(), &frame.fragmentation);
    bool last = false;
    while (!last) {
      packet.Clear();
      packet.SetExtension<vxrtc::VideoOrientation>(vxrtc::kVideoRotation_0);
      if (!packetizer.NextPacket(&packet, &last)) break;
      benchmark::DoNotOptimize(packet.data());
      ++packets;
    }
  }
  state.counters["packets_per_second"] =
      benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.bytes.size()));
}
BENCHMARK(BM_PacketizeKeyFrame1080p)->Arg(1200)->Arg(500);

// The receive side of the same key frame: one depacketizer per packet, as
// the receiving queue uses them.
void BM_DepacketizeKeyFrame1080p(benchmark::State& state) {
  const KeyFrame& frame = Frame();
  std::vector<std::vector<uint8_t>> payloads;
  vxrtc::RtpPacketizerH264 packetizer(1200, vxrtc::NonInterleaved);
  packetizer.SetPayloadData(frame.bytes.data(), frame.bytes.size(), &frame.fragmentation);
  vxrtc::RTPPacket packet;
  bool last = false;
  while (!last && packetizer.NextPacket(&packet, &last)) {
    payloads.emplace_back(packet.payload(), packet.payload() + packet.payload_size());
  }
  state.counters["payloads"] = static_cast<double>(payloads.size());
  int64_t packets = 0;
  for (auto _ : state) {
    for (const std::vector<uint8_t>& payload : payloads) {
      vxrtc::RtpDepacketizerH264 depacketizer;
      vxrtc::ParsedPayload parsed;
      depacketizer.Parse(&parsed, payload.data(), payload.size());
      benchmark::DoNotOptimize(parsed.payload);
    }
    packets += static_cast<int64_t>(payloads.size());
  }
  state.counters["packets_per_second"] =
      benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.bytes.size()));
}
BENCHMARK(BM_DepacketizeKeyFrame1080p);

void BM_FindNaluIndices(benchmark::State& state) {
  const KeyFrame& frame = Frame();
  int64_t nalus = 0;
  for (auto _ : state) {
    const std::vector<vxrtc::H264::NaluIndex> found = vxrtc::H264::FindNaluIndices(
        frame.bytes.data(), static_cast<uint32_t>(frame.bytes.size()));
    nalus += static_cast<int64_t>(found.size());
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["nalus_per_second"] =
      benchmark::Counter(static_cast<double>(nalus), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.bytes.size()));
}
BENCHMARK(BM_FindNaluIndices);

}  // namespace
