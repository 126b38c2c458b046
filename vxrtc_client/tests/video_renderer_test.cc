/*
 * Checks how renderers get their stream ids and how they pass frames to an event sink. Renderers
 * made without an id take a number from a table shared by renderers of the same kind and give it
 * back when destroyed. Since the tables outlive a test, the numbers expected here hold only
 * because earlier tests destroyed their renderers. Delivery is a direct call: OnFrame reaches the
 * sink's OnNotify before it returns.
 */
#include "vxrtc_client/video/video_renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vxrtc_client/tests/line_sink.h"
#include "vxrtc_client/video/video_frame.h"

namespace vxrtc_client {
namespace {

using Renderer = std::unique_ptr<AVFoundationVideoRenderer>;

// Accepts video frame events only and keeps them in order of arrival.
class RecordingSink : public RTCEventSink {
 public:
  bool OnNotify(RTCEvent event, void* data) override {
    if (event != RTCEvent_VideoFrame) return false;
    auto* record = static_cast<RTCVideoFrameEvent*>(data);
    // The name is copied into a string, but the frame is kept as a bare pointer, good for
    // comparing while the test's own frame is alive.
    received.emplace_back(record->stream_name, record->frame);
    return true;
  }
  std::vector<std::pair<std::string, const vxrtc::VideoFrame*>> received;
};

Renderer Make(RTCEventSink* sink, const char* id, vxrtc::VideoFactory::VideoRendererType type) {
  return Renderer(new AVFoundationVideoRenderer(sink, id, type));
}

TEST(VideoRendererIds, SixRemoteRenderersWithoutIdAndTheSixth) {
  RecordingSink sink;
  testing::LineSink log;
  std::vector<Renderer> renderers;
  // There are five remote numbers, 0000 to 0004. The sixth renderer is still created, with an
  // empty id and a line in the log.
  for (int i = 0; i < 6; ++i) renderers.push_back(Make(&sink, nullptr, vxrtc::VideoFactory::kRemoteRenderer));
  for (int i = 0; i < 5; ++i) EXPECT_EQ("remote_webcam_track_id_000" + std::to_string(i), renderers[i]->streamId());
  EXPECT_EQ("", renderers[5]->streamId());
  EXPECT_EQ(1, log.Count("No stream id for the VideoRender"));

  // The empty id still reaches the shell.
  AVFoundationVideoFrame frame(nullptr);
  renderers[5]->OnFrame(&frame);
  ASSERT_EQ(1u, sink.received.size());
  EXPECT_EQ("", sink.received[0].first);
  EXPECT_EQ(&frame, sink.received[0].second);

  // A destroyed renderer's id goes to the next one.
  renderers[2].reset();
  // An empty string counts as no id, just like a null pointer.
  Renderer next = Make(&sink, "", vxrtc::VideoFactory::kRemoteRenderer);
  EXPECT_EQ("remote_webcam_track_id_0002", next->streamId());
}

TEST(VideoRendererIds, ResetKeepsTheIdsOfLivingRenderers) {
  Renderer first = Make(nullptr, nullptr, vxrtc::VideoFactory::kRemoteRenderer);
  Renderer second = Make(nullptr, nullptr, vxrtc::VideoFactory::kRemoteRenderer);
  ASSERT_EQ("remote_webcam_track_id_0000", first->streamId());
  ASSERT_EQ("remote_webcam_track_id_0001", second->streamId());
  first.reset();
  // Number 0001 is still in use here. A reset that forgot it would hand 0001 to the fourth
  // renderer and give two living renderers the same id; instead the fourth skips to 0002.
  AVFoundationVideoRenderer::ResetStreamNumber();
  Renderer third = Make(nullptr, nullptr, vxrtc::VideoFactory::kRemoteRenderer);
  Renderer fourth = Make(nullptr, nullptr, vxrtc::VideoFactory::kRemoteRenderer);
  EXPECT_EQ("remote_webcam_track_id_0000", third->streamId());
  EXPECT_EQ("remote_webcam_track_id_0002", fourth->streamId());
}

TEST(VideoRendererIds, GivenIdsAndLocalTable) {
  Renderer named = Make(nullptr, "local_webcam_track", vxrtc::VideoFactory::kLocalRenderer);
  EXPECT_EQ("local_webcam_track", named->streamId());
  // The local table was left alone; any type but remote takes from it.
  Renderer local = Make(nullptr, nullptr, static_cast<vxrtc::VideoFactory::VideoRendererType>(7));
  EXPECT_EQ("local_webcam_track_0000", local->streamId());
  // The remote table is counted apart from the local one, so it starts at 0000 although a local
  // renderer already holds its own 0000.
  Renderer remote = Make(nullptr, nullptr, vxrtc::VideoFactory::kRemoteRenderer);
  EXPECT_EQ("remote_webcam_track_id_0000", remote->streamId());
}

TEST(VideoRendererDelivery, SinkGetsIdAndFrameWhileEnabled) {
  RecordingSink sink;
  testing::LineSink log;
  Renderer renderer = Make(&sink, "peer-7", vxrtc::VideoFactory::kRemoteRenderer);
  // A renderer without a sink can be made; it writes one line and OnFrame on it then does nothing.
  Renderer sinkless = Make(nullptr, "peer-8", vxrtc::VideoFactory::kRemoteRenderer);
  EXPECT_EQ(1, log.Count("no event sink"));
  vxrtc::PlatformPixelBuffer* picture = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatI420, 16, 16);
  AVFoundationVideoFrame frame(picture);
  // The frame holds its own reference, so the test can give up the picture at once.
  picture->Release();

  renderer->OnFrame(&frame);
  renderer->Enable(false);
  renderer->OnFrame(&frame);
  sinkless->OnFrame(&frame);
  // Flush returns true while the renderer is disabled, and adds nothing to what the sink received.
  EXPECT_TRUE(renderer->Flush());
  renderer->Enable(true);
  renderer->OnFrame(&frame);

  // Three frames went to this renderer and the middle one came while it was disabled. It is lost,
  // not delivered later when the renderer is enabled again.
  ASSERT_EQ(2u, sink.received.size());
  for (const auto& received : sink.received) {
    EXPECT_EQ("peer-7", received.first);
    EXPECT_EQ(&frame, received.second);
  }
}

}  // namespace
}  // namespace vxrtc_client
