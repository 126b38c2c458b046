/*
 * Runs the speaker-record transcoder and turns its callbacks into one blocking call.
 * MakeSpeakerMp4 starts it with a Waiter as observer and sleeps until a callback records the
 * outcome or the time is up, then stops it and words the error.
 */
#include "examples/loopback_meeting/speaker_mp4.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "testing/mp4_sink/test_media_component_factory.h"
#include "vxrtc/recording/speaker_record_transcoder_imp.h"

namespace loopback_meeting {

namespace {

class Waiter : public vxrtc::SpeakerRecordTranscoderObserver {
 public:
  void OnProgressUpdate(uint32_t, uint32_t) override {}
  void OnFinish() override { End(0); }
  void OnError(vxrtc::SpeakerRecordTranscoderErrorCode code) override { End(code); }

  // 0 when finished, the error code, or -1 when nothing came in time.
  int Wait(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The flag stays set, so an outcome reported before Wait is called is not missed.
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return ended_; })) return -1;
    return code_;
  }

 private:
  void End(int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first outcome wins: a finish reported after an error does not hide the error.
    if (ended_) return;
    ended_ = true;
    code_ = code;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
  int code_ = 0;
};

}  // namespace

bool MakeSpeakerMp4(const std::string& recording_folder, const std::string& mp4_path, int timeout_ms,
                    std::string* error) {
  // The factory and the waiter are declared before the transcoder, which gets pointers to both, so
  // they are destroyed after it.
  vx_testing::TestMediaComponentFactory factory;
  Waiter waiter;
  vxrtc::SpeakerRecordTranscoderImp transcoder;
  const std::string folder = recording_folder + "/";
  if (!transcoder.StartTranscoding(folder.c_str(), mp4_path.c_str(), &waiter, &factory)) {
    *error = "the transcoder did not start on " + folder + " (see engine.log)";
    return false;
  }
  const int code = waiter.Wait(timeout_ms);
  // Stopped after a timeout too, before the locals it was given go away.
  transcoder.StopTranscoding();
  if (code == 0) return true;
  *error = code < 0 ? "the transcoder did not finish within " + std::to_string(timeout_ms / 1000) + " s"
                    : "the transcoder failed with error " + std::to_string(code);
  return false;
}

}  // namespace loopback_meeting
