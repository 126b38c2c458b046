// The tracks, the receiver, the pacer and the transport call the center by
// slot, so the slot order of the seven interfaces is the contract.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "vxrtc/stats/statistics_center.h"
#include "vxrtc/stats/stats_observers.h"

#include "testing/support/vtable_slot.h"

namespace vxrtc {
namespace {

TEST(StatsInterfacesTest, TrackObserverSlots) {
  EXPECT_EQ(2, VtableSlot(&VideoLocalTrackObserver::OnCaptureVideoFrame));
  EXPECT_EQ(6, VtableSlot(&VideoLocalTrackObserver::OnEncodeVideoFrame));
  EXPECT_EQ(8, VtableSlot(&VideoLocalTrackObserver::OnSendEncodedVideoFrame));
  EXPECT_EQ(2, VtableSlot(&AudioLocalTrackObserver::OnCaptureAudioFrame));
  EXPECT_EQ(7, VtableSlot(&AudioLocalTrackObserver::OnTraceAudioQSize));
  EXPECT_EQ(8, VtableSlot(&AudioLocalTrackObserver::OnSendAudioDummyFrame));
  EXPECT_EQ(2, VtableSlot(&VideoRemoteTrackObserver::OnRecvEncodedVideoFrame));
  EXPECT_EQ(4, VtableSlot(&VideoRemoteTrackObserver::OnIFrameOnlyFrame));
  EXPECT_EQ(5, VtableSlot(&VideoRemoteTrackObserver::OnDropEncodedVideoFrame));
  EXPECT_EQ(8, VtableSlot(&VideoRemoteTrackObserver::OnUserChanged));
  EXPECT_EQ(2, VtableSlot(&AudioRemoteTrackObserver::OnRecvAudioFrame));
  EXPECT_EQ(5, VtableSlot(&AudioRemoteTrackObserver::OnFlushAudioTrack));
}

TEST(StatsInterfacesTest, RtpAndTransportObserverSlots) {
  using InboundRecv = void (InBoundRtpObserver::*)(uint32_t, uint32_t, uint32_t, uint32_t);
  EXPECT_EQ(2, VtableSlot(static_cast<InboundRecv>(&InBoundRtpObserver::OnRecvRtpPacket)));
  EXPECT_EQ(6, VtableSlot(&InBoundRtpObserver::OnMaxDelay));
  EXPECT_EQ(2, VtableSlot(&OutBoundRtpObserver::OnSendRtpPacket));
  EXPECT_EQ(4, VtableSlot(&OutBoundRtpObserver::OnTraceConsumerQSize));
  EXPECT_EQ(2, VtableSlot(&TransportObserver::OnSendRtpPacket));
  EXPECT_EQ(4, VtableSlot(&TransportObserver::OnLogTcpInfo));
  EXPECT_EQ(9, VtableSlot(&TransportObserver::OnRecvDtlsPacket));
  EXPECT_EQ(10, VtableSlot(&TransportObserver::OnDisconnect));
  EXPECT_EQ(11, VtableSlot(&TransportObserver::OnLogWlanInfo));
  EXPECT_EQ(2, VtableSlot(&StatiscsCenterObserver::OnUpdateStatiscsInfo));
}

TEST(StatsInterfacesTest, CenterTableStartsWithTheRunnable) {
  EXPECT_EQ(2, VtableSlot(&StatiscsCenter::Run));
  EXPECT_EQ(3, VtableSlot(&StatiscsCenter::Stop));
  // Its own table then lists the callbacks interface by interface, the
  // I-frame-only event last of the remote-video group.
  EXPECT_EQ(4, VtableSlot(&StatiscsCenter::OnCaptureVideoFrame));
  EXPECT_EQ(18, VtableSlot(&StatiscsCenter::OnRecvEncodedVideoFrame));
  EXPECT_EQ(24, VtableSlot(&StatiscsCenter::OnIFrameOnlyFrame));
  EXPECT_EQ(25, VtableSlot(&StatiscsCenter::OnRecvAudioFrame));
}

}  // namespace
}  // namespace vxrtc
