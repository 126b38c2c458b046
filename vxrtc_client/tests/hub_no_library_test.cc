// The hub in a folder without the processing library (this program sits
// beside the device layer's real modules only).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "vxrtc_client/audio/audio_processing.h"
#include "vxrtc_client/tests/line_sink.h"

namespace vxrtc_client {
namespace {

TEST(HubWithoutLibraryTest, LogsTheMissingLibraryAndQueuesNoProcessedAudio) {
  setenv("PULSE_SERVER", "unix:/nonexistent/vxrtc_client_test", 1);
  testing::LineSink log;
  {
    AudioProcessing hub(nullptr);
    EXPECT_EQ(1, log.Count("Error to load Aurivox.so"));
    EXPECT_FALSE(hub.has_instance());
    std::vector<uint8_t> frame(1920, 1);
    EXPECT_TRUE(hub.processCaptureFrame(frame.data(), frame.size(), 0));
    EXPECT_FALSE(hub.getProcessedCapturedFrame(frame.data(), frame.size()));
    EXPECT_EQ(1u, hub.playout_queue_frames());
    hub.UpdateAudioInputVolume();
    EXPECT_EQ(1, log.Count("void AudioProcessing::UpdateAudioInputVolume() Volume Adjuster is not available"));
  }
  EXPECT_EQ(1, log.Count("Thread Processing Audio Render Buf terminated"));
  unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace vxrtc_client
