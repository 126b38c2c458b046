// The device interfaces are called by table position across two libraries,
// so their slot order is the contract. Only the public headers are included
// here: they must stand on their own.
#include "vxrtc/api/audio_device.h"
#include "vxrtc/api/video_device.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vxrtc {
namespace {

// Itanium C++ ABI: a pointer to a virtual member holds 1 + the byte offset
// of its slot in the table.
template <typename Method>
long Slot(Method method) {
  struct Representation {
    ptrdiff_t ptr;
    ptrdiff_t adj;
  } rep;
  static_assert(sizeof(method) == sizeof(rep), "unexpected member pointer size");
  memcpy(&rep, &method, sizeof(rep));
  return static_cast<long>((rep.ptr - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}

TEST(DeviceInterfacesTest, VideoSlotOrder) {
  EXPECT_EQ(2, Slot(&VideoFactory::CreateVideoRenderer));
  EXPECT_EQ(5, Slot(&VideoFactory::GetVideoCapturerInfo));
  EXPECT_EQ(11, Slot(&VideoFactory::ReleaseVideoDecoder));

  EXPECT_EQ(2, Slot(&VideoCapture::SelectCapturer));
  EXPECT_EQ(8, Slot(&VideoCapture::Start));
  EXPECT_EQ(17, Slot(&VideoCapture::AddOrUpdateSink));
  EXPECT_EQ(20, Slot(&VideoCapture::SetVirtualBK));

  EXPECT_EQ(2, Slot(&VideoRenderer::OnFrame));
  EXPECT_EQ(4, Slot(&VideoRenderer::Enable));

  EXPECT_EQ(2, Slot(&VideoEncoder::InitEncode));
  EXPECT_EQ(5, Slot(&VideoEncoder::Encode));
  EXPECT_EQ(7, Slot(&VideoEncoder::ConfigEncode));
  EXPECT_EQ(14, Slot(&VideoEncoder::GetEncType));
  EXPECT_EQ(2, Slot(&VideoEncoder::EncodedImageCallback::OnEncodedImage));
  EXPECT_EQ(3, Slot(&VideoEncoder::EncodedImageCallback::OnDroppedFrame));

  EXPECT_EQ(3, Slot(&VideoDecoder::Decode));
  EXPECT_EQ(8, Slot(&VideoDecoder::Flush));
  EXPECT_EQ(5, Slot(&VideoDecoder::DecodedImageCallback::ReceivedDecodedFrame));

  EXPECT_EQ(2, Slot(&VideoFrame::width));
  EXPECT_EQ(16, Slot(&VideoFrame::native_handle));
  EXPECT_EQ(19, Slot(&VideoFrame::GetVideoFrameBuffer));
  // The reference count comes before the destructors.
  EXPECT_EQ(0, Slot(&VideoFrameBuffer::AddRef));
  EXPECT_EQ(1, Slot(&VideoFrameBuffer::Release));
  EXPECT_EQ(4, Slot(&VideoFrameBuffer::width));
  EXPECT_EQ(13, Slot(&VideoFrameBuffer::GetBufferFromNative));
  EXPECT_EQ(2, Slot(&VideoSinkInterface::OnFrame));
}

TEST(DeviceInterfacesTest, AudioSlotOrder) {
  EXPECT_EQ(2, Slot(&AudioFactory::GetAudioCapturerCount));
  EXPECT_EQ(6, Slot(&AudioFactory::CreateAudioCapturer));
  EXPECT_EQ(12, Slot(&AudioFactory::SetBackgroundAudio));
  EXPECT_EQ(18, Slot(&AudioFactory::SetSpeakerDevice));

  using Configure2 = bool (AudioCapturer::*)(const char*, AudioCodecType);
  using Configure3 = bool (AudioCapturer::*)(const char*, AudioCodecType, bool);
  using Configure4 = bool (AudioCapturer::*)(const char*, AudioCodecType, bool, bool);
  EXPECT_EQ(2, Slot(static_cast<Configure2>(&AudioCapturer::Configure)));
  EXPECT_EQ(5, Slot(&AudioCapturer::Start));
  EXPECT_EQ(18, Slot(static_cast<Configure3>(&AudioCapturer::Configure)));
  EXPECT_EQ(20, Slot(static_cast<Configure4>(&AudioCapturer::Configure)));
  EXPECT_EQ(21, Slot(&AudioCapturer::EnableDeclick));

  EXPECT_EQ(2, Slot(&AudioCapturerSink::OnEncodedData));
  EXPECT_EQ(4, Slot(&AudioCapturerSink::OnEvent));
  EXPECT_EQ(3, Slot(&AudioSpeaker::OnEncodedData));
  EXPECT_EQ(4, Slot(&AudioMixerRecorder::GetAudioFormat));
  EXPECT_EQ(2, Slot(&AudioMixerRecorderSink::OnEncodedData));
  EXPECT_EQ(2, Slot(&EncodedAudioFrame::GetSampleRate));
  EXPECT_EQ(8, Slot(&EncodedAudioFrame::GetTimestampMs));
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
