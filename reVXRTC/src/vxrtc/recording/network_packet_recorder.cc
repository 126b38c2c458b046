#include "vxrtc/recording/network_packet_recorder.h"

#include "vx_utility/fileutils.h"
#include "vx_utility/logging.h"

namespace vxrtc {

const char kRtpPacketRecordFileName[] = "rtp_packet_record.bin";
const char kRtpPacketIndexFileName[] = "rtp_packet_index.bin";
const char kSctpPacketRecordFileName[] = "sctp_packet_record.bin";

namespace {

// An earlier capture in the folder is kept: new records go after it, so the
// byte total (and so every index offset) starts at its size.
bool OpenForAppend(const std::string& path, vx_utility::File* file, uint64_t* size) {
  *size = 0;
  if (vx_utility::FileExists(path)) {
    *file = vx_utility::File::Open(path);
    *size = vx_utility::GetFileSize(path);
    return file->IsOpen() && file->Seek(*size);
  }
  *file = vx_utility::File::Create(path);
  return file->IsOpen();
}

}  // namespace

NetworkPacketRecorderImp::NetworkPacketRecorderImp()
    : rtp_packet_queue_(kRtpQueueSize),
      sctp_packet_queue_(kSctpQueueSize),
      writer_(vx_utility::ByteBuffer::NETWORK_ORDER) {
  thread_.SetName("PacketRecorder");
}

NetworkPacketRecorderImp::~NetworkPacketRecorderImp() { Finalize(); }

bool NetworkPacketRecorderImp::Initialize(const std::string& folder) {
  Finalize();
  if (folder.empty()) {
    VX_LOG(LS_INFO) << "No recording path is set.";
    return true;
  }
  uint64_t index_size = 0;
  if (!OpenForAppend(folder + kRtpPacketRecordFileName, &rtp_packet_record_file_, &rtp_bytes_written_)) {
    VX_LOGF(LS_ERROR, "failed to create rtp_packet_record_file_ under %s", folder.c_str());
    return false;
  }
  if (!OpenForAppend(folder + kRtpPacketIndexFileName, &rtp_packet_index_file_, &index_size)) {
    VX_LOGF(LS_ERROR, "failed to create rtp_packet_index_file_ under %s", folder.c_str());
    return false;
  }
  if (!OpenForAppend(folder + kSctpPacketRecordFileName, &sctp_packet_record_file_, &sctp_bytes_written_)) {
    VX_LOGF(LS_ERROR, "failed to create sctp_packet_record_file_ under %s", folder.c_str());
    return false;
  }
  dropped_packets_ = 0;
  stop_watch_.Restart();
  if (!thread_.Start(this)) {
    VX_LOG(LS_ERROR) << "failed in thread_.Start";
    return false;
  }
  initialized_ = true;
  return true;
}

bool NetworkPacketRecorderImp::Finalize() {
  initialized_ = false;
  thread_.Stop();
  stop_ = false;
  rtp_recording_ = false;
  index_written_ = false;
  last_index_timestamp_ = 0;
  rtp_bytes_written_ = 0;
  sctp_bytes_written_ = 0;
  rtp_packet_record_file_.Close();
  rtp_packet_index_file_.Close();
  sctp_packet_record_file_.Close();
  stop_watch_.Stop();
  DrainQueue(rtp_packet_queue_, "the size of rtp_packet_queue_ is not 0");
  DrainQueue(sctp_packet_queue_, "the size of sctp_packet_queue_ is not 0");
  return true;
}

bool NetworkPacketRecorderImp::EnableRtpRtcpRecording(bool enable) {
  rtp_recording_ = enable;
  return true;
}

bool NetworkPacketRecorderImp::OnRtpPacket(const uint8_t* data, unsigned int size) {
  if (!initialized_) {
    VX_LOG(LS_VERBOSE) << "non-inited";
    return false;
  }
  if (!rtp_recording_) return true;
  return Capture(rtp_packet_queue_, data, size);
}

bool NetworkPacketRecorderImp::OnSctpPacket(const uint8_t* data, unsigned int size) {
  if (!initialized_) {
    VX_LOG(LS_VERBOSE) << "non-inited";
    return false;
  }
  return Capture(sctp_packet_queue_, data, size);
}

bool NetworkPacketRecorderImp::Capture(PacketQueue& queue, const uint8_t* data, unsigned int size) {
  // The stopwatch is only read here, never restarted while the writer runs.
  QueuedPacket packet(stop_watch_.TimeInMicroseconds() / 1000, vx_utility::RawBuffer(data, size));
  if (!queue.enqueue(std::move(packet))) {
    ++dropped_packets_;
    return true;
  }
  // Pairs with the fence in WaitForPackets: either the writer sees the packet
  // before it sleeps, or this sees it idle and wakes it.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (writer_idle_.load(std::memory_order_relaxed)) wake_.Set();
  return true;
}

void NetworkPacketRecorderImp::Run(vx_utility::Thread*) {
  while (!stop_) {
    if (!rtp_packet_queue_.empty()) ProcessRtpRecord();
    if (!sctp_packet_queue_.empty()) ProcessSctpRecord();
    if (QueuesEmpty()) WaitForPackets();
  }
}

void NetworkPacketRecorderImp::WaitForPackets() {
  writer_idle_.store(true, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // A capture or Stop between this look and the wait leaves the event set.
  if (QueuesEmpty() && !stop_) wake_.Wait(-1);
  writer_idle_.store(false, std::memory_order_relaxed);
}

void NetworkPacketRecorderImp::ProcessRtpRecord() {
  QueuedPacket packet;
  if (!rtp_packet_queue_.dequeue(packet)) return;
  if (!WritePacketRecordToFile(rtp_packet_record_file_, packet)) {
    VX_LOG(LS_WARNING) << "failed to WritePacketRecordToFile for rtp_packet_record_file_";
    rtp_packet_record_file_.Seek(rtp_bytes_written_);
    return;
  }
  if (!index_written_ || packet.first - last_index_timestamp_ > kNetworkPacketIndexSpacingMs) {
    WriteIndex(packet.first, rtp_bytes_written_);
  }
  rtp_bytes_written_ += packet.second.size + kNetworkPacketRecordHeaderSize;
}

void NetworkPacketRecorderImp::ProcessSctpRecord() {
  QueuedPacket packet;
  if (!sctp_packet_queue_.dequeue(packet)) return;
  if (!WritePacketRecordToFile(sctp_packet_record_file_, packet)) {
    VX_LOG(LS_WARNING) << "failed to WritePacketRecordToFile for sctp_packet_record_file_";
    sctp_packet_record_file_.Seek(sctp_bytes_written_);
    return;
  }
  sctp_bytes_written_ += packet.second.size + kNetworkPacketRecordHeaderSize;
}

bool NetworkPacketRecorderImp::WritePacketRecordToFile(vx_utility::File& file, const QueuedPacket& packet) {
  writer_.Clear();
  writer_.WriteUInt64(static_cast<uint64_t>(packet.first));
  writer_.WriteUInt32(packet.second.size);
  size_t written = file.Write(reinterpret_cast<const uint8_t*>(writer_.Data()), writer_.Length());
  if (written != kNetworkPacketRecordHeaderSize) {
    VX_LOGF(LS_ERROR, "write_size = %u is not correct for NetworkPacketRecordHeader",
            static_cast<unsigned>(written));
    return false;
  }
  if (packet.second.size == 0) return true;
  written = file.Write(packet.second.data, packet.second.size);
  if (written != packet.second.size) {
    VX_LOGF(LS_ERROR, "write_size = %u is not correct for packet_buffer, size = %u",
            static_cast<unsigned>(written), packet.second.size);
    return false;
  }
  return true;
}

void NetworkPacketRecorderImp::WriteIndex(int64_t timestamp, uint64_t offset) {
  writer_.Clear();
  writer_.WriteUInt64(static_cast<uint64_t>(timestamp));
  writer_.WriteUInt64(offset);
  if (rtp_packet_index_file_.Write(reinterpret_cast<const uint8_t*>(writer_.Data()), writer_.Length()) !=
      kNetworkPacketIndexEntrySize) {
    VX_LOG(LS_ERROR) << "cannot write the correct size for index";
  }
  index_written_ = true;
  last_index_timestamp_ = timestamp;
}

void NetworkPacketRecorderImp::DrainQueue(PacketQueue& queue, const char* warning) {
  if (!queue.empty()) VX_LOG(LS_WARNING) << warning;
  QueuedPacket discarded;
  while (queue.dequeue(discarded)) {
  }
}

}  // namespace vxrtc
