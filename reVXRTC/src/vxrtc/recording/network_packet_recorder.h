#ifndef VXRTC_RECORDING_NETWORK_PACKET_RECORDER_H_
#define VXRTC_RECORDING_NETWORK_PACKET_RECORDER_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "vx_utility/Clock.h"
#include "vx_utility/byte_buffer.h"
#include "vx_utility/event.h"
#include "vx_utility/file.h"
#include "vx_utility/mpmc_bounded_queue.h"
#include "vx_utility/raw_buffer.h"
#include "vx_utility/thread.h"
#include "vxrtc/network/engine_services.h"

namespace vxrtc {

// Capture file names, appended to the folder as given (it ends with a
// separator).
extern const char kRtpPacketRecordFileName[];
extern const char kRtpPacketIndexFileName[];
extern const char kSctpPacketRecordFileName[];

// Record header: 8-byte millisecond timestamp, 4-byte packet size, both
// big-endian. Index entry: 8-byte timestamp, 8-byte record offset.
constexpr uint32_t kNetworkPacketRecordHeaderSize = 12;
constexpr uint32_t kNetworkPacketIndexEntrySize = 16;
// A new index entry once a record is more than this much later than the
// last indexed one.
constexpr int64_t kNetworkPacketIndexSpacingMs = 1000;

// Captures the relay connection's packets: the transport's threads copy each
// packet into a lock-free queue (dropping it when the queue is full, never
// waiting); the writer thread appends the records and the RTP index.
class NetworkPacketRecorderImp : public NetworkPacketRecorder, public vx_utility::Runnable {
 public:
  static constexpr size_t kRtpQueueSize = 1024;
  static constexpr size_t kSctpQueueSize = 128;

  NetworkPacketRecorderImp();
  ~NetworkPacketRecorderImp() override;
  NetworkPacketRecorderImp(const NetworkPacketRecorderImp&) = delete;
  NetworkPacketRecorderImp& operator=(const NetworkPacketRecorderImp&) = delete;

  bool Initialize(const std::string& folder);
  bool Finalize();
  bool EnableRtpRtcpRecording(bool enable);

  // NetworkPacketRecorder
  bool IsRtpRtcpRecording() override { return rtp_recording_; }
  bool OnRtpPacket(const uint8_t* data, unsigned int size) override;
  bool OnSctpPacket(const uint8_t* data, unsigned int size) override;

  // Runnable
  void Run(vx_utility::Thread* thread) override;
  void Stop() override {
    stop_ = true;
    wake_.Set();
  }

  // Packets refused because a queue was full, since Initialize.
  uint64_t dropped_packets() const { return dropped_packets_; }

 private:
  using QueuedPacket = std::pair<int64_t, vx_utility::RawBuffer>;
  using PacketQueue = vx_utility::mpmc_bounded_queue<QueuedPacket>;

  bool Capture(PacketQueue& queue, const uint8_t* data, unsigned int size);
  void ProcessRtpRecord();
  void ProcessSctpRecord();
  bool WritePacketRecordToFile(vx_utility::File& file, const QueuedPacket& packet);
  void WriteIndex(int64_t timestamp, uint64_t offset);
  static void DrainQueue(PacketQueue& queue, const char* warning);
  bool QueuesEmpty() const { return rtp_packet_queue_.empty() && sctp_packet_queue_.empty(); }
  void WaitForPackets();

  std::atomic<bool> initialized_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> rtp_recording_{false};
  vx_utility::Thread thread_;
  vx_utility::File rtp_packet_record_file_;
  vx_utility::File rtp_packet_index_file_;
  vx_utility::File sctp_packet_record_file_;
  uint64_t rtp_bytes_written_ = 0;
  uint64_t sctp_bytes_written_ = 0;
  bool index_written_ = false;
  int64_t last_index_timestamp_ = 0;
  PacketQueue rtp_packet_queue_;
  PacketQueue sctp_packet_queue_;
  vx_utility::ByteBufferWriter writer_;
  vx_utility::StopWatch stop_watch_;
  std::atomic<uint64_t> dropped_packets_{0};
  // The writer sleeps on wake_ while both queues are empty; a capture sets it
  // only while writer_idle_ says the writer is going to sleep or sleeps.
  std::atomic<bool> writer_idle_{false};
  vx_utility::Event wake_{false, false};
};

}  // namespace vxrtc

#endif  // VXRTC_RECORDING_NETWORK_PACKET_RECORDER_H_
