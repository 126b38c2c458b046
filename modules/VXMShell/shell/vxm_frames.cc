// Rendered frames: copied per stream into two image sets (normal and
// mirror), announced to Python when a stream is new or changed.
#include <mutex>

#include "modules/VXMShell/shell/vxm_ids.h"
#include "modules/VXMShell/shell/vxm_shell.h"
#include "vxrtc/api/video_frame.h"

namespace {

// Releases the frame buffer's reference on every path.
struct BufferRef {
  explicit BufferRef(vxrtc::VideoFrameBuffer* buffer) : buffer(buffer) {}
  ~BufferRef() {
    if (buffer) buffer->Release();
  }
  BufferRef(const BufferRef&) = delete;
  BufferRef& operator=(const BufferRef&) = delete;
  vxrtc::VideoFrameBuffer* buffer;
};

void CopyPlanes(YUVFrame* target, const vxrtc::VideoFrameBuffer* buffer) {
  target->UpdateI420(buffer->DataY(), buffer->DataU(), buffer->DataV(), buffer->width(), buffer->height(),
                     buffer->StrideY(), buffer->StrideU(), buffer->StrideV());
}

}  // namespace

bool VXMShell::OnNotify(RTCEvent event, void* data) {
  if (event != RTCEvent_VideoFrame || !data) return false;
  auto* record = static_cast<RTCVideoFrameEvent*>(data);
  OnFrame(record->stream_name, record->frame);
  return true;
}

bool VXMShell::OnFrame(const char* stream_name, vxrtc::VideoFrame* frame) {
  if (!stream_name || !frame) return true;
  BufferRef ref(frame->GetVideoFrameBuffer());
  const vxrtc::VideoFrameBuffer* buffer = ref.buffer;
  // No pixels, or rows that overlap: nothing safe to copy.
  if (!buffer || buffer->width() <= 0 || buffer->height() <= 0 || !buffer->DataY() || !buffer->DataU() ||
      !buffer->DataV() || buffer->StrideY() < buffer->width() || buffer->StrideU() < (buffer->width() + 1) / 2 ||
      buffer->StrideV() < (buffer->width() + 1) / 2) {
    return true;
  }
  FrameInfo seen;
  seen.width = buffer->width();
  seen.height = buffer->height();
  seen.rotation = static_cast<int>(frame->rotation());
  seen.device_type = static_cast<int>(frame->frameDeviceType());
  seen.user_id = frame->userId();
  const std::string name(stream_name);
  bool announce = false;
  {
    std::lock_guard<std::recursive_mutex> hold(m_csFrame);
    auto found = m_pMapYUVFrame.find(name);
    if (found == m_pMapYUVFrame.end()) {
      seen.frame = new YUVFrame;
      found = m_pMapYUVFrame.emplace(name, seen).first;
      announce = true;
    } else {
      FrameInfo& info = found->second;
      announce = info.width != seen.width || info.height != seen.height || info.rotation != seen.rotation ||
                 info.device_type != seen.device_type || info.user_id != seen.user_id || info.update_requested;
      if (announce) {
        YUVFrame* kept = info.frame;
        info = seen;
        info.frame = kept;
      }
    }
    CopyPlanes(found->second.frame, buffer);
  }
  {
    std::lock_guard<std::recursive_mutex> hold(m_csMirror);
    auto found = m_pMapYUVFrame4Mirror.find(name);
    if (found == m_pMapYUVFrame4Mirror.end()) {
      FrameInfo info = seen;
      info.frame = new YUVFrame;
      found = m_pMapYUVFrame4Mirror.emplace(name, info).first;
    } else if (announce) {
      YUVFrame* kept = found->second.frame;
      found->second = seen;
      found->second.frame = kept;
    }
    CopyPlanes(found->second.frame, buffer);
  }
  if (announce) {
    CallBack("isiiiii", static_cast<int>(VXM_VideoFrame), stream_name, seen.width, seen.height, seen.rotation,
             seen.device_type, static_cast<int>(seen.user_id));
  }
  return true;
}

YUVFrame* VXMShell::GetYUVFrame(const char* stream_name) {
  std::lock_guard<std::recursive_mutex> hold(m_csFrame);
  auto found = m_pMapYUVFrame.find(stream_name ? stream_name : "");
  return found == m_pMapYUVFrame.end() ? nullptr : found->second.frame;
}

YUVFrame* VXMShell::GetYUVFrame4Mirror(const char* stream_name) {
  std::lock_guard<std::recursive_mutex> hold(m_csMirror);
  auto found = m_pMapYUVFrame4Mirror.find(stream_name ? stream_name : "");
  return found == m_pMapYUVFrame4Mirror.end() ? nullptr : found->second.frame;
}

void VXMShell::RequestFrameInfoUpdate() {
  PyAutoUnlock unlock;
  std::lock_guard<std::recursive_mutex> hold(m_csFrame);
  for (auto& entry : m_pMapYUVFrame) entry.second.update_requested = true;
}
