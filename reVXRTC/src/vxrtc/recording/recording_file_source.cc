#include "vxrtc/recording/recording_file_source.h"

#include "vx_utility/byte_buffer.h"
#include "vx_utility/file.h"
#include "vx_utility/fileutils.h"
#include "vx_utility/logging.h"
#include "vxrtc/network/engine_services.h"
#include "vxrtc/network/rtp_rtcp/custom_rtp_header.h"
#include "vxrtc/network/rtp_rtcp/rtputils.h"
#include "vxrtc/recording/network_packet_recorder.h"
#include "vxrtc/stats/stats_observers.h"

namespace vxrtc {

RecordingFileSource::RecordingFileSource() : task_queue_(kTaskQueueSize) {
  thread_.SetName("RecordingSource");
}

RecordingFileSource::~RecordingFileSource() { Finalize(); }

bool RecordingFileSource::Initialze(RecordingFileSourceObserver* observer, TransportObserver* transport_observer,
                                    RtpRtcpReceiver* rtp_receiver, SctpReceiver* sctp_receiver,
                                    const std::string& folder) {
  Finalize();
  observer_ = observer;
  transport_observer_ = transport_observer;
  rtp_receiver_ = rtp_receiver;
  sctp_receiver_ = sctp_receiver;
  folder_ = folder;
  reading_ = true;
  if (!thread_.Start(this)) {
    reading_ = false;
    VX_LOG(LS_ERROR) << "failed in thread_.Start";
  }
  initialized_ = true;
  return true;
}

bool RecordingFileSource::Finalize() {
  initialized_ = false;
  thread_.Stop();
  stop_ = false;
  reading_ = false;
  state_ = kFileSourceStopped;
  observer_ = nullptr;
  transport_observer_ = nullptr;
  rtp_receiver_ = nullptr;
  sctp_receiver_ = nullptr;
  folder_.clear();
  stop_watch_.Stop();
  played_time_ = 0;
  Task discarded;
  while (task_queue_.dequeue(discarded)) {
  }
  rtp_packet_record_reader_.Finalize();
  pending_timestamp_ = 0;
  pending_packet_.size = 0;
  index_.clear();
  return true;
}

bool RecordingFileSource::StartReadingAsync() {
  return PostTask([this] { return StartTask(); });
}

bool RecordingFileSource::PauseReadingAsync() {
  return PostTask([this] { return PauseTask(); });
}

bool RecordingFileSource::StopReadingAsync() {
  return PostTask([this] { return StopTask(); });
}

bool RecordingFileSource::PostTask(std::function<bool()> task) {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  return PushTask(Task(0, std::move(task)));
}

bool RecordingFileSource::PushTask(Task task) {
  while (initialized_ && reading_) {
    if (task_queue_.enqueue(std::move(task))) return true;
    vx_utility::Thread::TryYield();
  }
  if (initialized_) VX_LOG(LS_ERROR) << "the reading thread is not running";
  return false;
}

void RecordingFileSource::Run(vx_utility::Thread*) {
  if (!OpenCapture()) {
    VX_LOG(LS_ERROR) << "failed in InitRecordingFiles";
    reading_ = false;
    return;
  }
  if (!ParseIndexFile()) {
    VX_LOG(LS_WARNING) << "failed to ParseIndexFile";
    RaiseEvent(kParseIndexFileFailed);
  }
  if (!ReadFirstPacket()) {
    RaiseEvent(kReadFirstPacketFailed);
    VX_LOG(LS_ERROR) << "failed in ReadFirstPacket";
    reading_ = false;
    return;
  }
  while (!stop_) {
    if (!task_queue_.empty()) {
      Task task;
      if (task_queue_.dequeue(task)) {
        task.second();
      } else {
        VX_LOG(LS_ERROR) << "failed in task_queue_.dequeue";
        VX_LOG(LS_WARNING) << "failed in ExecuteTask";
      }
      continue;
    }
    if (state_ == kFileSourceRunning &&
        played_time_ + first_timestamp_ + stop_watch_.TimeInMilliseconds() >= pending_timestamp_) {
      ReleasePendingPacket();
      if (!rtp_packet_record_reader_.GetNextRecord(&pending_timestamp_, &pending_packet_)) HandleEndOfFile();
      continue;
    }
    vx_utility::Thread::Sleep(kPollSleepMs);
  }
}

bool RecordingFileSource::OpenCapture() {
  if (!rtp_packet_record_reader_.Initialize(folder_ + kRtpPacketRecordFileName)) {
    VX_LOGF(LS_ERROR, "failed to initialize rtp_packet_record_reader_ under %s", folder_.c_str());
    return false;
  }
  return true;
}

bool RecordingFileSource::ParseIndexFile() {
  index_.clear();
  const std::string path = folder_ + kRtpPacketIndexFileName;
  if (!vx_utility::FileExists(path)) {
    VX_LOGF(LS_ERROR, "the index file = %s doesn't exist", path.c_str());
    return false;
  }
  uint64_t remain = vx_utility::GetFileSize(path);
  if (remain < kNetworkPacketIndexEntrySize) {
    VX_LOG(LS_ERROR) << "invalid size for index file";
    return false;
  }
  vx_utility::File file = vx_utility::File::Open(path);
  if (!file.IsOpen()) {
    VX_LOGF(LS_ERROR, "failed to open index file = %s", path.c_str());
    return false;
  }
  while (remain > 0) {
    if (remain < kNetworkPacketIndexEntrySize) {
      VX_LOG(LS_ERROR) << "invalid size for index file";
      return false;
    }
    char entry[kNetworkPacketIndexEntrySize];
    if (file.Read(reinterpret_cast<uint8_t*>(entry), sizeof entry) != sizeof entry) {
      VX_LOG(LS_ERROR) << "failed to read index_file";
      return false;
    }
    vx_utility::ByteBufferReader reader(entry, sizeof entry, vx_utility::ByteBuffer::NETWORK_ORDER);
    uint64_t timestamp = 0;
    uint64_t offset = 0;
    reader.ReadUInt64(&timestamp);
    reader.ReadUInt64(&offset);
    index_.emplace(static_cast<int64_t>(timestamp), offset);
    remain -= sizeof entry;
  }
  return true;
}

bool RecordingFileSource::ReadFirstPacket() {
  if (!rtp_packet_record_reader_.SeekToPosition(0) ||
      !rtp_packet_record_reader_.GetNextRecord(&pending_timestamp_, &pending_packet_)) {
    return false;
  }
  first_timestamp_ = pending_timestamp_;
  return true;
}

void RecordingFileSource::ReleasePendingPacket() {
  if (IsRtcpPacket(pending_packet_.data, pending_packet_.size)) return;
  if (!ProcessRecvRtpRtcpPacket()) VX_LOG(LS_WARNING) << "failed in ProcessRecvRtpRtcpPacket";
}

bool RecordingFileSource::ProcessRecvRtpRtcpPacket() {
  uint8_t* data = pending_packet_.data;
  const unsigned int size = pending_packet_.size;
  if (!rtp_receiver_) return false;
  if (!rtp_receiver_->WantsPacket(false, data, size)) {
    if (transport_observer_) transport_observer_->OnUnexpectRtpPacket(size);
    VX_LOG(LS_WARNING) << "unwanted packet";
    return false;
  }
  if (transport_observer_) transport_observer_->OnRecvRtpPacket(size, 0);
  // Captured packets carry the custom header in clear.
  CustomRtpAttribute attribute;
  if (!UncustomizeRTPPacket(data, size, &attribute)) {
    VX_LOG(LS_ERROR) << "failed in UncustomizeRTPPacket";
    return false;
  }
  if (!rtp_receiver_->OnRtpPacket(data, size, attribute)) {
    VX_LOG(LS_ERROR) << "failed in rtp_receiver_->ProcessRtpPacket";
    return false;
  }
  return true;
}

void RecordingFileSource::HandleEndOfFile() {
  VX_LOG(LS_INFO) << "reach rtp packet EOF";
  played_time_ = 0;
  RaiseEvent(kReachEOF);
  StopTask();
}

bool RecordingFileSource::StartTask() {
  if (state_ == kFileSourceRunning) {
    VX_LOG(LS_WARNING) << "already running.";
    return false;
  }
  stop_watch_.Restart();
  SetState(kFileSourceRunning);
  return true;
}

bool RecordingFileSource::PauseTask() {
  if (state_ == kFileSourcePaused) {
    VX_LOG(LS_WARNING) << "already pause.";
    return false;
  }
  if (state_ == kFileSourceStopped) {
    VX_LOG(LS_WARNING) << "cannot pause when the state is stop";
    return false;
  }
  played_time_ += stop_watch_.TimeInMilliseconds();
  SetState(kFileSourcePaused);
  return true;
}

bool RecordingFileSource::StopTask() {
  if (state_ == kFileSourceStopped) {
    VX_LOG(LS_WARNING) << "already stop.";
    return false;
  }
  played_time_ = 0;
  SetState(kFileSourceStopped);
  if (!ReadFirstPacket()) {
    RaiseEvent(kReadFirstPacketFailed);
    return false;
  }
  return true;
}

void RecordingFileSource::SetState(RecordingFileSourceState state) {
  state_ = state;
  if (observer_) observer_->OnStateChange(state);
}

void RecordingFileSource::RaiseEvent(RecordingFileSourcEventId event_id) {
  if (observer_) observer_->OnEvent(event_id);
}

}  // namespace vxrtc
