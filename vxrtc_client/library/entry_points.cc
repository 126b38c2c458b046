// The device library's five entry points, looked up by name by the meeting
// shell.
#include <atomic>
#include <new>

#include "dovra/session/callback_gate.h"
#include "vx_utility/logging.h"
#include "vxrtc_client/api/rtc_event_sink.h"
#include "vxrtc_client/audio/audio_factory.h"
#include "vxrtc_client/base/dprint.h"
#include "vxrtc_client/video/video_factory.h"

#define VXRTC_CLIENT_EXPORT extern "C" __attribute__((visibility("default")))

namespace vxrtc_client {
namespace {

// The utility library calls its sink with no lock; the shell's sink is
// reached through this one, so replacing it can wait for the lines still
// inside the old one. Never destroyed: threads may log while the process
// exits.
class ForwardingSink : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity severity) override {
    m_calls.Call([&](vx_utility::LogSink* sink) { sink->OnLogMessage(text, severity); });
  }
  void SetDumpScopeLog(bool enable) override {
    m_calls.Call([&](vx_utility::LogSink* sink) { sink->SetDumpScopeLog(enable); });
  }
  void Set(vx_utility::LogSink* sink) { m_calls.Set(sink); }
  vx_utility::LogSink* Get() { return m_calls.Get(); }

 private:
  dovra::CallbackGate<vx_utility::LogSink*> m_calls;
};

ForwardingSink& Forwarder() {
  static auto* forwarder = new ForwardingSink;
  return *forwarder;
}

bool g_videoFactoryCreated = false;

}  // namespace
}  // namespace vxrtc_client

using vxrtc_client::dprintf;

VXRTC_CLIENT_EXPORT bool SetLogSink(vx_utility::LogSink* sink) {
  vxrtc_client::ForwardingSink& forwarder = vxrtc_client::Forwarder();
  // Registered once and kept (the utility library keeps a plain pointer):
  // lines logged meanwhile find no sink or the new one, never a freed one.
  if (sink && vx_utility::LogMessage::GetCurrentLogSink() != &forwarder)
    vx_utility::LogMessage::AddLogSink(&forwarder);
  forwarder.Set(sink);
  return true;
}

VXRTC_CLIENT_EXPORT void* CreateVXRTCVideoFactory(RTCEventSink* sink) {
  if (!vxrtc_client::g_videoFactoryCreated) {
    vx_utility::LogMessage::SetLoggingTag("rtc_media");
    vx_utility::LogMessage::LogToDebug(vx_utility::LS_INFO);
    vxrtc_client::g_videoFactoryCreated = true;
  }
  dprintf("%s\n", "void *CreateVXRTCVideoFactory(void *)");
  vxrtc::VideoFactory* factory = new (std::nothrow) vxrtc_client::AVFoundationVideoFactory(sink);
  return factory;
}

VXRTC_CLIENT_EXPORT void DeleteVXRTCVideoFactory(void** factory) {
  dprintf("%s\n", "void DeleteVXRTCVideoFactory(void **)");
  if (!factory) return;
  delete static_cast<vxrtc::VideoFactory*>(*factory);
  *factory = nullptr;
}

VXRTC_CLIENT_EXPORT void* CreateVXRTCAudioFactory(RTCEventSink* sink) {
  dprintf("%s\n", "void *CreateVXRTCAudioFactory(void *)");
  auto* factory = new (std::nothrow) vxrtc_client::AVFoundationAudioFactory(sink);
  if (!factory) return nullptr;
  // Speakers log through the forwarder, so a sink the shell removes is
  // never reached through them.
  factory->SetLogSink(vxrtc_client::Forwarder().Get() ? &vxrtc_client::Forwarder() : nullptr);
  return static_cast<vxrtc::AudioFactory*>(factory);
}

VXRTC_CLIENT_EXPORT void DeleteVXRTCAudioFactory(void** factory) {
  dprintf("%s\n", "void DeleteVXRTCAudioFactory(void **)");
  if (!factory) return;
  delete static_cast<vxrtc::AudioFactory*>(*factory);
  *factory = nullptr;
}
