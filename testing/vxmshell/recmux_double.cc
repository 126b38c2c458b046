// Recording transcoder library double: a speaker-record transcoder whose
// thread reports 0 to 100 % in steps of 10, then the end. Its record folder
// chooses the run: a name ending in "refuse" is refused at once, "hold"
// waits at 50 % until stopped, "fail" reports error 4 at 50 %. The estimate
// is a thousand times the size of the folder's SpeakeRecord.desc.
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "testing/vxmshell/double_trace.h"
#include "vxrtc/recording/speaker_record_transcoder.h"
#include "vx_utility/logging.h"

namespace {

std::atomic<int> g_live{0};

bool EndsWith(const std::string& text, const char* tail) {
  const size_t size = strlen(tail);
  return text.size() >= size && text.compare(text.size() - size, size, tail) == 0;
}

class TranscoderDouble final : public vxrtc::SpeakerRecordTranscoder {
 public:
  TranscoderDouble() { vxm_double::Trace("CreateSpeakerRecordTranscoder live=%d", ++g_live); }
  ~TranscoderDouble() override {
    StopTranscoding();
    vxm_double::Trace("ReleaseSpeakerRecordTranscoder live=%d", --g_live);
  }

  bool EstimateOutputSize(const char* folder, int64_t* size) override {
    struct stat info {};
    const std::string path = std::string(folder ? folder : "") + "/SpeakeRecord.desc";
    if (stat(path.c_str(), &info) != 0) return false;
    *size = static_cast<int64_t>(info.st_size) * 1000;
    return true;
  }
  bool StartTranscoding(const char* folder, const char* output_path, vxrtc::SpeakerRecordTranscoderObserver* observer,
                        vxrtc::MediaComponentFactory* factory) override {
    const std::string name = folder ? folder : "";
    vxm_double::Trace("StartTranscoding %s %s factory=%s gil=%d", name.c_str(), output_path ? output_path : "null",
                      factory ? "set" : "null", vxm_double::HoldsInterpreterLock() ? 1 : 0);
    if (EndsWith(name, "refuse") || !observer) return false;
    StopTranscoding();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = false;
    m_paused = false;
    m_thread = std::thread([this, name, observer] { Run(name, observer); });
    return true;
  }
  bool PauseTranscoding() override { return SetPaused(true); }
  bool ResumeTranscoding() override { return SetPaused(false); }
  bool StopTranscoding() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
      m_thread.join();
      vxm_double::Trace("StopTranscoding joined");
    }
    return true;
  }
  bool SetZorviklogPath(const char* path) override {
    vxm_double::Trace("SetZorviklogPath %s", path && *path ? path : "''");
    return true;
  }
  bool SetD3dManger(void* d3d11, void* d3d9) override {
    vxm_double::Trace("SetD3dManger %s %s", d3d11 ? "set" : "null", d3d9 ? "set" : "null");
    return true;
  }
  bool SetPreferHW(bool prefer) override {
    vxm_double::Trace("SetPreferHW %d", prefer ? 1 : 0);
    return true;
  }
  bool SetDx9Caps(int) override { return false; }
  bool GetDx9Caps(int*) override { return false; }
  bool GetDx9CapsType(int* type) override {
    *type = 3;
    return true;
  }

 private:
  bool SetPaused(bool paused) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_paused = paused;
    }
    m_wake.notify_all();
    vxm_double::Trace("%s", paused ? "PauseTranscoding" : "ResumeTranscoding");
    return true;
  }
  void Run(const std::string& name, vxrtc::SpeakerRecordTranscoderObserver* observer) {
    for (uint32_t percent = 0; percent <= 100; percent += 10) {
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [&] { return m_stop || !m_paused; });
        if (percent == 50 && EndsWith(name, "hold")) m_wake.wait(lock, [&] { return m_stop; });
        if (m_stop) return;
      }
      if (percent == 50 && EndsWith(name, "fail")) {
        observer->OnError(vxrtc::kTranscodeFailed);
        return;
      }
      observer->OnProgressUpdate(percent, percent * 10);
    }
    observer->OnFinish();
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  bool m_paused = false;
  std::thread m_thread;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool SetLogSink(vx_utility::LogSink* sink) {
  vxm_double::Trace("recmux SetLogSink %s", sink ? "logger" : "null");
  return sink != nullptr;
}

__attribute__((visibility("default"))) bool CreateSpeakerRecordTranscoder(void** out) {
  *out = static_cast<vxrtc::SpeakerRecordTranscoder*>(new (std::nothrow) TranscoderDouble());
  return true;
}

__attribute__((visibility("default"))) bool ReleaseSpeakerRecordTranscoder(void* transcoder) {
  if (!transcoder) return false;
  delete static_cast<vxrtc::SpeakerRecordTranscoder*>(transcoder);
  return true;
}

}  // extern "C"
