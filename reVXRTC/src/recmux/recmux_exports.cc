// librecmux: the speaker-record transcoder for the meeting shell, with its
// own copy of the engine code it needs.
#include <memory>
#include <new>

#include "vx_utility/logging.h"
#include "vxrtc/config/config_center.h"
#include "vxrtc/recording/speaker_record_transcoder_imp.h"

#define RECMUX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Set by the first create call; the shell creates from one thread.
bool g_first_call_done = false;

void FirstCallSetUp() {
  if (g_first_call_done) return;
  vx_utility::LogMessage::SetLoggingTag("vxrtc");
  std::unique_ptr<vxrtc::ConfigCenter> config(vxrtc::ConfigCenter::GetConfigCenter());
  if (config) {
    vx_utility::LogMessage::LogToDebug(static_cast<vx_utility::LoggingSeverity>(config->GetLoggingSeverity()));
  }
  g_first_call_done = true;
}

}  // namespace

RECMUX_EXPORT bool CreateSpeakerRecordTranscoder(void** out) {
  if (out == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  try {
    FirstCallSetUp();
  } catch (...) {
    // A configuration that cannot be read leaves the defaults.
  }
  vxrtc::SpeakerRecordTranscoder* transcoder = new (std::nothrow) vxrtc::SpeakerRecordTranscoderImp();
  if (transcoder == nullptr) return false;
  *out = transcoder;
  return true;
}

RECMUX_EXPORT bool ReleaseSpeakerRecordTranscoder(void* transcoder) {
  VX_LOG(LS_INFO) << "In";
  if (!vx_utility::check_pointers(1, transcoder)) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  delete static_cast<vxrtc::SpeakerRecordTranscoder*>(transcoder);
  return true;
}

RECMUX_EXPORT bool SetLogSink(void* sink) {
  vx_utility::LogMessage::AddLogSink(static_cast<vx_utility::LogSink*>(sink));
  return true;
}
