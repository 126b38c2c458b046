// The device interfaces are called by table position across two libraries,
// so their slot order is the contract. Only the public headers are included
// here: they must stand on their own.
#include "vxrtc/api/audio_device.h"
#include "vxrtc/api/video_device.h"

#include <gtest/gtest.h>

#include "testing/support/vtable_slot.h"

#include <cstring>

namespace vxrtc {
namespace {

TEST(DeviceInterfacesTest, VideoSlotOrder) {
  EXPECT_EQ(2, VtableSlot(&VideoFactory::CreateVideoRenderer));
  EXPECT_EQ(5, VtableSlot(&VideoFactory::GetVideoCapturerInfo));
  EXPECT_EQ(11, VtableSlot(&VideoFactory::ReleaseVideoDecoder));

  EXPECT_EQ(2, VtableSlot(&VideoCapture::SelectCapturer));
  EXPECT_EQ(8, VtableSlot(&VideoCapture::Start));
  EXPECT_EQ(17, VtableSlot(&VideoCapture::AddOrUpdateSink));
  EXPECT_EQ(20, VtableSlot(&VideoCapture::SetVirtualBK));

  EXPECT_EQ(2, VtableSlot(&VideoRenderer::OnFrame));
  EXPECT_EQ(4, VtableSlot(&VideoRenderer::Enable));

  EXPECT_EQ(2, VtableSlot(&VideoEncoder::InitEncode));
  EXPECT_EQ(5, VtableSlot(&VideoEncoder::Encode));
  EXPECT_EQ(7, VtableSlot(&VideoEncoder::ConfigEncode));
  EXPECT_EQ(14, VtableSlot(&VideoEncoder::GetEncType));
  EXPECT_EQ(2, VtableSlot(&VideoEncoder::EncodedImageCallback::OnEncodedImage));
  EXPECT_EQ(3, VtableSlot(&VideoEncoder::EncodedImageCallback::OnDroppedFrame));

  EXPECT_EQ(3, VtableSlot(&VideoDecoder::Decode));
  EXPECT_EQ(8, VtableSlot(&VideoDecoder::Flush));
  EXPECT_EQ(5, VtableSlot(&VideoDecoder::DecodedImageCallback::ReceivedDecodedFrame));

  EXPECT_EQ(2, VtableSlot(&VideoFrame::width));
  EXPECT_EQ(16, VtableSlot(&VideoFrame::native_handle));
  EXPECT_EQ(19, VtableSlot(&VideoFrame::GetVideoFrameBuffer));
  // The reference count comes before the destructors.
  EXPECT_EQ(0, VtableSlot(&VideoFrameBuffer::AddRef));
  EXPECT_EQ(1, VtableSlot(&VideoFrameBuffer::Release));
  EXPECT_EQ(4, VtableSlot(&VideoFrameBuffer::width));
  EXPECT_EQ(13, VtableSlot(&VideoFrameBuffer::GetBufferFromNative));
  EXPECT_EQ(2, VtableSlot(&VideoSinkInterface::OnFrame));
}

TEST(DeviceInterfacesTest, AudioSlotOrder) {
  EXPECT_EQ(2, VtableSlot(&AudioFactory::GetAudioCapturerCount));
  EXPECT_EQ(6, VtableSlot(&AudioFactory::CreateAudioCapturer));
  EXPECT_EQ(12, VtableSlot(&AudioFactory::SetBackgroundAudio));
  EXPECT_EQ(18, VtableSlot(&AudioFactory::SetSpeakerDevice));

  using Configure2 = bool (AudioCapturer::*)(const char*, AudioCodecType);
  using Configure3 = bool (AudioCapturer::*)(const char*, AudioCodecType, bool);
  using Configure4 = bool (AudioCapturer::*)(const char*, AudioCodecType, bool, bool);
  EXPECT_EQ(2, VtableSlot(static_cast<Configure2>(&AudioCapturer::Configure)));
  EXPECT_EQ(5, VtableSlot(&AudioCapturer::Start));
  EXPECT_EQ(18, VtableSlot(static_cast<Configure3>(&AudioCapturer::Configure)));
  EXPECT_EQ(20, VtableSlot(static_cast<Configure4>(&AudioCapturer::Configure)));
  EXPECT_EQ(21, VtableSlot(&AudioCapturer::EnableDeclick));

  EXPECT_EQ(2, VtableSlot(&AudioCapturerSink::OnEncodedData));
  EXPECT_EQ(4, VtableSlot(&AudioCapturerSink::OnEvent));
  EXPECT_EQ(3, VtableSlot(&AudioSpeaker::OnEncodedData));
  EXPECT_EQ(4, VtableSlot(&AudioMixerRecorder::GetAudioFormat));
  EXPECT_EQ(2, VtableSlot(&AudioMixerRecorderSink::OnEncodedData));
  EXPECT_EQ(2, VtableSlot(&EncodedAudioFrame::GetSampleRate));
  EXPECT_EQ(8, VtableSlot(&EncodedAudioFrame::GetTimestampMs));
}

TEST(DeviceInterfacesTest, PlatformPixelBufferPlanes) {
  // I420 with rows padded to 64 bytes; consumers go by the stride.
  PlatformPixelBuffer buffer(5, 3);
  EXPECT_EQ(kPixelFormatI420, buffer.format());
  EXPECT_EQ(64, buffer.StrideY());
  EXPECT_EQ(64, buffer.StrideU());
  EXPECT_EQ(64, buffer.StrideV());
  EXPECT_EQ(64u * 3 + 2u * 64 * 2, buffer.size());
  EXPECT_EQ(buffer.DataY() + 64 * 3, buffer.DataU());
  EXPECT_EQ(buffer.DataU() + 64 * 2, buffer.DataV());
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(buffer.DataY()) % 64);
  buffer.MutableDataV()[buffer.StrideV() + 2] = 7;
  EXPECT_EQ(7, buffer.DataY()[buffer.size() - 64 + 2]);

  PlatformPixelBuffer empty(-4, 2);
  EXPECT_EQ(0, empty.width());
  EXPECT_EQ(0u, empty.size());
}

}  // namespace
}  // namespace vxrtc
