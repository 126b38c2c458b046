// The transcoder's interfaces are called by slot from other libraries: a
// reordered declaration must fail here.
#include <gtest/gtest.h>

#include "testing/support/vtable_slot.h"
#include "vxrtc/recording/media_component_factory.h"
#include "vxrtc/recording/speaker_record_transcoder.h"

namespace vxrtc {
namespace {

// Both interfaces begin at slot 0, with nothing virtual ahead of the first method. Each transcoder
// method has its number checked, so one inserted before PauseTranscoding would move it from 2 to 3
// and shift everything behind it. The observer has a table of its own and counts from 0 again.
TEST(SpeakerTranscoderInterfacesTest, TranscoderAndObserverSlots) {
  EXPECT_EQ(0, VtableSlot(&SpeakerRecordTranscoder::EstimateOutputSize));
  EXPECT_EQ(1, VtableSlot(&SpeakerRecordTranscoder::StartTranscoding));
  EXPECT_EQ(2, VtableSlot(&SpeakerRecordTranscoder::PauseTranscoding));
  EXPECT_EQ(3, VtableSlot(&SpeakerRecordTranscoder::ResumeTranscoding));
  EXPECT_EQ(4, VtableSlot(&SpeakerRecordTranscoder::StopTranscoding));
  EXPECT_EQ(5, VtableSlot(&SpeakerRecordTranscoder::SetZorviklogPath));
  EXPECT_EQ(6, VtableSlot(&SpeakerRecordTranscoder::SetD3dManger));
  EXPECT_EQ(7, VtableSlot(&SpeakerRecordTranscoder::SetPreferHW));
  EXPECT_EQ(8, VtableSlot(&SpeakerRecordTranscoder::SetDx9Caps));
  EXPECT_EQ(9, VtableSlot(&SpeakerRecordTranscoder::GetDx9Caps));
  EXPECT_EQ(10, VtableSlot(&SpeakerRecordTranscoder::GetDx9CapsType));
  EXPECT_EQ(0, VtableSlot(&SpeakerRecordTranscoderObserver::OnProgressUpdate));
  EXPECT_EQ(1, VtableSlot(&SpeakerRecordTranscoderObserver::OnFinish));
  EXPECT_EQ(2, VtableSlot(&SpeakerRecordTranscoderObserver::OnError));
}

// Checking selected slots is enough to notice an insertion ahead of them: a method added after
// ReleaseMp4SinkWriter would push ReleaseMp4FileSink from 9 to 10.
TEST(SpeakerTranscoderInterfacesTest, FactoryWriterAndWriterObserverSlots) {
  EXPECT_EQ(0, VtableSlot(&MediaComponentFactory::CreateH264Decoder));
  EXPECT_EQ(3, VtableSlot(&MediaComponentFactory::CreateMp4FileSink));
  EXPECT_EQ(4, VtableSlot(&MediaComponentFactory::CreateMp4SinkWriter));
  EXPECT_EQ(5, VtableSlot(&MediaComponentFactory::ReleaseMp4SinkWriter));
  EXPECT_EQ(9, VtableSlot(&MediaComponentFactory::ReleaseMp4FileSink));
  // Two destructor slots come first.
  EXPECT_EQ(2, VtableSlot(&Mp4SinkWriter::StartStreaming));
  EXPECT_EQ(3, VtableSlot(&Mp4SinkWriter::EndStreaming));
  EXPECT_EQ(4, VtableSlot(&Mp4SinkWriter::SetNewInputVideoAttributes));
  EXPECT_EQ(5, VtableSlot(&Mp4SinkWriter::PushVideoSample));
  EXPECT_EQ(6, VtableSlot(&Mp4SinkWriter::PushAudioSample));
  EXPECT_EQ(7, VtableSlot(&Mp4SinkWriter::SetZorviklogPath));
  // Slots 8 to 11 lie between this method and SetZorviklogPath, so a method added to or removed
  // from that stretch changes the 12.
  EXPECT_EQ(12, VtableSlot(&Mp4SinkWriter::GetDx9CapsType));
  // Unlike the writer, its observer has no destructor slots in front, so its first callback is at
  // 0.
  EXPECT_EQ(0, VtableSlot(&Mp4SinkWriterObserver::OnStateChanged));
  EXPECT_EQ(1, VtableSlot(&Mp4SinkWriterObserver::OnError));
  EXPECT_EQ(2, VtableSlot(&Mp4SinkWriterObserver::OnEvent));
}

}  // namespace
}  // namespace vxrtc
