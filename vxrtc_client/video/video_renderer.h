// Hands every rendered frame to the shell's event sink with the renderer's
// stream id; renderers made without one take an id from a fixed table.
#ifndef VXRTC_CLIENT_VIDEO_VIDEO_RENDERER_H_
#define VXRTC_CLIENT_VIDEO_VIDEO_RENDERER_H_

#include <map>
#include <mutex>
#include <string>

#include "vxrtc/api/video_device.h"
#include "vxrtc_client/api/rtc_event_sink.h"

namespace vxrtc_client {

class AVFoundationVideoRenderer : public vxrtc::VideoRenderer {
 public:
  AVFoundationVideoRenderer(RTCEventSink* sink, const char* streamId,
                            vxrtc::VideoFactory::VideoRendererType type);
  ~AVFoundationVideoRenderer() override;
  AVFoundationVideoRenderer(const AVFoundationVideoRenderer&) = delete;
  AVFoundationVideoRenderer& operator=(const AVFoundationVideoRenderer&) = delete;

  void OnFrame(const vxrtc::VideoFrame* frame) override;
  bool Flush() override;
  void Enable(bool enable) override;

  const std::string& streamId() const { return m_streamId; }

  // Frees every table id that no living renderer holds.
  static void ResetStreamNumber();

  // Id text to its taken flag.
  typedef std::map<std::string, bool> IdTable;

 private:
  static IdTable remoteIds;
  static IdTable localIds;
  // Renderers are made and destroyed on any engine thread.
  static std::mutex s_idLock;

  static std::string TakeId(IdTable* table, const char* const* ids);

  RTCEventSink* const m_sink;
  std::string m_streamId;
  // The table the id came from, to give it back; null for a given id.
  IdTable* m_idTable = nullptr;
  std::recursive_mutex m_mutex;
  bool m_enabled = true;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_VIDEO_VIDEO_RENDERER_H_
