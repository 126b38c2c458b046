#include "vxrtc_client/video/video_renderer.h"

#include "vxrtc_client/base/dprint.h"

namespace vxrtc_client {
namespace {

constexpr int kIdsPerTable = 5;
const char* const kRemoteIds[kIdsPerTable] = {"remote_webcam_track_id_0000", "remote_webcam_track_id_0001",
                                              "remote_webcam_track_id_0002", "remote_webcam_track_id_0003",
                                              "remote_webcam_track_id_0004"};
const char* const kLocalIds[kIdsPerTable] = {"local_webcam_track_0000", "local_webcam_track_0001",
                                             "local_webcam_track_0002", "local_webcam_track_0003",
                                             "local_webcam_track_0004"};

AVFoundationVideoRenderer::IdTable MakeTable(const char* const* ids) {
  AVFoundationVideoRenderer::IdTable table;
  for (int i = 0; i < kIdsPerTable; ++i) table[ids[i]] = false;
  return table;
}

}  // namespace

AVFoundationVideoRenderer::IdTable AVFoundationVideoRenderer::remoteIds = MakeTable(kRemoteIds);
AVFoundationVideoRenderer::IdTable AVFoundationVideoRenderer::localIds = MakeTable(kLocalIds);
std::mutex AVFoundationVideoRenderer::s_idLock;

AVFoundationVideoRenderer::AVFoundationVideoRenderer(RTCEventSink* sink, const char* streamId,
                                                     vxrtc::VideoFactory::VideoRendererType type)
    : m_sink(sink) {
  static const char kSignature[] =
      "AVFoundationVideoRenderer::AVFoundationVideoRenderer(RTCEventSink *, const char *, "
      "vxrtc::VideoFactory::VideoRendererType)";
  dprintInfo("%s\n", kSignature);
  if (!m_sink) dprintInfo("%s no event sink\n", kSignature);
  if (streamId && *streamId) {
    m_streamId = streamId;
    return;
  }
  const bool remote = type == vxrtc::VideoFactory::kRemoteRenderer;
  IdTable* table = remote ? &remoteIds : &localIds;
  m_streamId = TakeId(table, remote ? kRemoteIds : kLocalIds);
  if (m_streamId.empty()) {
    dprintError("No stream id for the VideoRender\n");
  } else {
    m_idTable = table;
  }
}

AVFoundationVideoRenderer::~AVFoundationVideoRenderer() {
  dprintInfo("%s\n", "virtual AVFoundationVideoRenderer::~AVFoundationVideoRenderer()");
  // The id goes back, so a later renderer may take it.
  if (m_idTable) {
    std::lock_guard<std::mutex> lock(s_idLock);
    (*m_idTable)[m_streamId] = false;
  }
}

std::string AVFoundationVideoRenderer::TakeId(IdTable* table, const char* const* ids) {
  std::lock_guard<std::mutex> lock(s_idLock);
  for (int i = 0; i < kIdsPerTable; ++i) {
    bool& taken = (*table)[ids[i]];
    if (!taken) {
      taken = true;
      return ids[i];
    }
  }
  return std::string();
}

void AVFoundationVideoRenderer::ResetStreamNumber() {
  // Ids are marked only while a living renderer holds them, and each goes
  // back when its renderer is destroyed: every id no renderer holds is
  // already free, and none still in use is handed out twice.
  std::lock_guard<std::mutex> lock(s_idLock);
  dprintInfo("%s\n", "static void AVFoundationVideoRenderer::ResetStreamNumber()");
}

void AVFoundationVideoRenderer::OnFrame(const vxrtc::VideoFrame* frame) {
  bool enabled;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    enabled = m_enabled;
  }
  if (!enabled || !m_sink) return;
  RTCVideoFrameEvent record = {m_streamId.c_str(), const_cast<vxrtc::VideoFrame*>(frame)};
  m_sink->OnNotify(RTCEvent_VideoFrame, &record);
}

bool AVFoundationVideoRenderer::Flush() {
  dprintInfo("%s\n", "virtual bool AVFoundationVideoRenderer::Flush()");
  return true;
}

void AVFoundationVideoRenderer::Enable(bool enable) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_enabled = enable;
}

}  // namespace vxrtc_client
