// The tracks, the receiver, the pacer and the transport call the center by
// slot, so the slot order of the seven interfaces is the contract.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "vxrtc/stats/statistics_center.h"
#include "vxrtc/stats/stats_observers.h"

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

TEST(StatsInterfacesTest, TrackObserverSlots) {
  EXPECT_EQ(2, Slot(&VideoLocalTrackObserver::OnCaptureVideoFrame));
  EXPECT_EQ(6, Slot(&VideoLocalTrackObserver::OnEncodeVideoFrame));
  EXPECT_EQ(8, Slot(&VideoLocalTrackObserver::OnSendEncodedVideoFrame));
  EXPECT_EQ(2, Slot(&AudioLocalTrackObserver::OnCaptureAudioFrame));
  EXPECT_EQ(7, Slot(&AudioLocalTrackObserver::OnTraceAudioQSize));
  EXPECT_EQ(8, Slot(&AudioLocalTrackObserver::OnSendAudioDummyFrame));
  EXPECT_EQ(2, Slot(&VideoRemoteTrackObserver::OnRecvEncodedVideoFrame));
  EXPECT_EQ(4, Slot(&VideoRemoteTrackObserver::OnIFrameOnlyFrame));
  EXPECT_EQ(5, Slot(&VideoRemoteTrackObserver::OnDropEncodedVideoFrame));
  EXPECT_EQ(8, Slot(&VideoRemoteTrackObserver::OnUserChanged));
  EXPECT_EQ(2, Slot(&AudioRemoteTrackObserver::OnRecvAudioFrame));
  EXPECT_EQ(5, Slot(&AudioRemoteTrackObserver::OnFlushAudioTrack));
}

TEST(StatsInterfacesTest, RtpAndTransportObserverSlots) {
  using InboundRecv = void (InBoundRtpObserver::*)(uint32_t, uint32_t, uint32_t, uint32_t);
  EXPECT_EQ(2, Slot(static_cast<InboundRecv>(&InBoundRtpObserver::OnRecvRtpPacket)));
  EXPECT_EQ(6, Slot(&InBoundRtpObserver::OnMaxDelay));
  EXPECT_EQ(2, Slot(&OutBoundRtpObserver::OnSendRtpPacket));
  EXPECT_EQ(4, Slot(&OutBoundRtpObserver::OnTraceConsumerQSize));
  EXPECT_EQ(2, Slot(&TransportObserver::OnSendRtpPacket));
  EXPECT_EQ(4, Slot(&TransportObserver::OnLogTcpInfo));
  EXPECT_EQ(9, Slot(&TransportObserver::OnRecvDtlsPacket));
  EXPECT_EQ(10, Slot(&TransportObserver::OnDisconnect));
  EXPECT_EQ(11, Slot(&TransportObserver::OnLogWlanInfo));
  EXPECT_EQ(2, Slot(&StatiscsCenterObserver::OnUpdateStatiscsInfo));
}

TEST(StatsInterfacesTest, CenterTableStartsWithTheRunnable) {
  EXPECT_EQ(2, Slot(&StatiscsCenter::Run));
  EXPECT_EQ(3, Slot(&StatiscsCenter::Stop));
  // Its own table then lists the callbacks interface by interface, the
  // I-frame-only event last of the remote-video group.
  EXPECT_EQ(4, Slot(&StatiscsCenter::OnCaptureVideoFrame));
  EXPECT_EQ(18, Slot(&StatiscsCenter::OnRecvEncodedVideoFrame));
  EXPECT_EQ(24, Slot(&StatiscsCenter::OnIFrameOnlyFrame));
  EXPECT_EQ(25, Slot(&StatiscsCenter::OnRecvAudioFrame));
}

}  // namespace
}  // namespace vxrtc
