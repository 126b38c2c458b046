#ifndef VXRTC_RECORDING_RECORDING_FILE_SOURCE_H_
#define VXRTC_RECORDING_RECORDING_FILE_SOURCE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "vx_utility/Clock.h"
#include "vx_utility/mpmc_bounded_queue.h"
#include "vx_utility/raw_buffer.h"
#include "vx_utility/thread.h"
#include "vxrtc/recording/network_packet_record_reader.h"

namespace vxrtc {

class RtpRtcpReceiver;
class SctpReceiver;
class TransportObserver;

enum RecordingFileSourceState : uint32_t {
  kFileSourceStopped = 0,
  kFileSourcePaused = 1,
  kFileSourceRunning = 2,
};

enum RecordingFileSourcEventId : uint32_t {
  kReadFirstPacketFailed = 1,
  kParseIndexFileFailed = 2,
  kReachEOF = 4,
};

// Called on the source's reading thread.
class RecordingFileSourceObserver {
 public:
  virtual ~RecordingFileSourceObserver() {}
  virtual void OnStateChange(RecordingFileSourceState state) = 0;
  virtual void OnEvent(RecordingFileSourcEventId event_id) = 0;
};

// Replays an RTP capture into the receive pipeline in real time. Start,
// pause and stop are tasks run by the reading thread, which releases each
// record once the play position reaches its timestamp.
class RecordingFileSource : public vx_utility::Runnable {
 public:
  using Task = std::pair<uint32_t, std::function<bool()>>;
  static constexpr size_t kTaskQueueSize = 256;
  static constexpr unsigned int kPollSleepMs = 1;

  RecordingFileSource();
  ~RecordingFileSource() override;
  RecordingFileSource(const RecordingFileSource&) = delete;
  RecordingFileSource& operator=(const RecordingFileSource&) = delete;

  bool Initialze(RecordingFileSourceObserver* observer, TransportObserver* transport_observer,
                 RtpRtcpReceiver* rtp_receiver, SctpReceiver* sctp_receiver, const std::string& folder);
  bool Finalize();
  RecordingFileSourceState GetState() const { return state_; }
  bool StartReadingAsync();
  bool PauseReadingAsync();
  bool StopReadingAsync();
  // Refused at once when the reading thread has ended (capture missing or
  // unreadable): nothing would ever run the task.
  bool PushTask(Task task);

  // Runnable
  void Run(vx_utility::Thread* thread) override;
  void Stop() override { stop_ = true; }

 private:
  bool PostTask(std::function<bool()> task);
  bool OpenCapture();
  bool ParseIndexFile();
  bool ReadFirstPacket();
  void ReleasePendingPacket();
  bool ProcessRecvRtpRtcpPacket();
  void HandleEndOfFile();
  bool StartTask();
  bool PauseTask();
  bool StopTask();
  void SetState(RecordingFileSourceState state);
  void RaiseEvent(RecordingFileSourcEventId event_id);

  std::atomic<bool> initialized_{false};
  std::atomic<bool> stop_{false};
  // Cleared by the reading thread when it ends on its own.
  std::atomic<bool> reading_{false};
  std::atomic<RecordingFileSourceState> state_{kFileSourceStopped};
  vx_utility::Thread thread_;
  RecordingFileSourceObserver* observer_ = nullptr;
  TransportObserver* transport_observer_ = nullptr;
  RtpRtcpReceiver* rtp_receiver_ = nullptr;
  SctpReceiver* sctp_receiver_ = nullptr;
  std::string folder_;
  vx_utility::StopWatch stop_watch_;
  int64_t first_timestamp_ = 0;
  int64_t played_time_ = 0;
  vx_utility::mpmc_bounded_queue<Task> task_queue_;
  NetworkPacketRecordReader rtp_packet_record_reader_;
  int64_t pending_timestamp_ = 0;
  vx_utility::RawBuffer pending_packet_;
  std::map<int64_t, uint64_t> index_;
};

}  // namespace vxrtc

#endif  // VXRTC_RECORDING_RECORDING_FILE_SOURCE_H_
