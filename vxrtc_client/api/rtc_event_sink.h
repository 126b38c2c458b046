// The device layer's sink for events of its renderers and devices; the
// meeting shell implements it and hands it to the factories.
#ifndef VXRTC_CLIENT_API_RTC_EVENT_SINK_H_
#define VXRTC_CLIENT_API_RTC_EVENT_SINK_H_

namespace vxrtc {
class VideoFrame;
}

enum RTCEvent : int {
  // data: an RTCVideoFrameEvent.
  RTCEvent_VideoFrame = 1,
};

// A frame a renderer received, with the renderer's (stream's) name.
struct RTCVideoFrameEvent {
  const char* stream_name;
  vxrtc::VideoFrame* frame;
};

// No virtual destructor: the device layer never owns the sink.
class RTCEventSink {
 public:
  virtual bool OnNotify(RTCEvent event, void* data) = 0;

 protected:
  ~RTCEventSink() = default;
};

#endif  // VXRTC_CLIENT_API_RTC_EVENT_SINK_H_
