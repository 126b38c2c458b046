// Closing a session: the two closing commands, the tunnel's close request,
// then every piece of connection state released.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zorvik/rtmp/command.h"
#include "zorvik/rtmp/handshake_crypto.h"
#include "zorvik/rtmp/rc4.h"
#include "zorvik/rtmp/rtmp.h"

namespace zorvik::rtmp {

namespace {

// Stored incoming messages own their partial bodies; stored outgoing ones
// only point at their callers' bodies.
void FreePacketTable(RTMPPacket** table, int count, bool owns_bodies) {
  if (!table) return;
  for (int i = 0; i < count; ++i) {
    if (!table[i]) continue;
    if (owns_bodies) RTMPPacket_Free(table[i]);
    free(table[i]);
  }
  free(table);
}

// Takes the tunnel answers still due, so that closing never resets the
// connection under requests the server has not read yet (their data would
// be lost). Each wait is bounded by the receive time-out.
void DrainTunnel(RTMP* r) {
  RTMPSockBuf* sb = &r->m_sb;
  // Many answers pass through the buffer: keep its free room at the end.
  auto fill = [sb]() {
    if (sb->sb_size && sb->sb_start != sb->sb_buf) memmove(sb->sb_buf, sb->sb_start, sb->sb_size);
    sb->sb_start = sb->sb_buf;
    return RTMPSockBuf_Fill(sb);
  };
  while (r->m_unackd > 0) {
    if (r->m_resplen > 0) {
      if (!sb->sb_size && fill() < 1) return;
      const int take = sb->sb_size < r->m_resplen ? sb->sb_size : r->m_resplen;
      sb->sb_start += take;
      sb->sb_size -= take;
      r->m_resplen -= take;
      continue;
    }
    const int ret = HTTP_read(r, 0);
    if (ret == -1 || (ret == -2 && fill() < 1)) return;
  }
}

// A peer that neither reads nor closes holds a close up for this long at
// most. A stop (the session aborted) waits a second at most: on a slow link
// what is still queued then takes seconds more, and the stop does not wait
// for it.
int CloseLimitMs(const RTMP* r) {
  constexpr int kMaxCloseMs = 5000;
  constexpr int kAbortedCloseMs = 1000;
  const int limit =
      r->Link.timeout > 0 && r->Link.timeout < kMaxCloseMs / 1000 ? r->Link.timeout * 1000 : kMaxCloseMs;
  return r->m_abort.load() ? std::min(limit, kAbortedCloseMs) : limit;
}

}  // namespace

int SendFCUnpublish(RTMP* r) {
  return Command("FCUnpublish", ++r->m_numInvokes).Str(r->Link.playpath).Send(r, 0);
}

int SendDeleteStream(RTMP* r, double stream_id) {
  return Command("deleteStream", ++r->m_numInvokes).Num(stream_id).Send(r, 0);
}

void CloseInternal(RTMP* r, int reconnect) {
  if (RTMP_IsConnected(r)) {
    if (r->m_stream_id > 0) {
      const int old_id = r->m_stream_id;
      r->m_stream_id = 0;
      if (r->Link.protocol & RTMP_FEATURE_WRITE) SendFCUnpublish(r);
      SendDeleteStream(r, old_id);
    }
    // A failed send above may have closed the socket already.
    if (r->m_clientID.av_val) {
      if (RTMP_IsConnected(r) && HTTP_Post(r, "close", "", 1) >= 0) DrainTunnel(r);
      RTMPSockBuf_Close(&r->m_sb);
    } else {
      CloseWithoutReset(&r->m_sb, CloseLimitMs(r));
    }
    free(r->m_clientID.av_val);
    r->m_clientID = {nullptr, 0};
  }
  free(r->m_clientID.av_val);
  r->m_clientID = {nullptr, 0};

  r->m_stream_id = -1;
  r->m_sb.sb_socket = -1;
  r->m_sb.sb_size = 0;
  r->m_nBWCheckCounter = 0;
  r->m_nBytesIn = 0;
  r->m_nBytesInSent = 0;

  free(r->m_read.buf);
  r->m_read.buf = nullptr;
  r->m_read.bufpos = nullptr;
  r->m_read.buflen = 0;
  r->m_read.dataType = 0;
  r->m_read.flags = 0;
  r->m_read.status = 0;
  r->m_read.nResumeTS = 0;
  r->m_read.nIgnoredFrameCounter = 0;
  r->m_read.nIgnoredFlvFrameCounter = 0;

  RTMPPacket_Free(&r->m_write);

  FreePacketTable(r->m_vecChannelsIn, r->m_channelsAllocatedIn, true);
  r->m_vecChannelsIn = nullptr;
  free(r->m_channelTimestamp);
  r->m_channelTimestamp = nullptr;
  r->m_channelsAllocatedIn = 0;
  FreePacketTable(r->m_vecChannelsOut, r->m_channelsAllocatedOut, false);
  r->m_vecChannelsOut = nullptr;
  r->m_channelsAllocatedOut = 0;

  for (int i = 0; i < r->m_numCalls; ++i) free(r->m_methodCalls[i].name);
  free(r->m_methodCalls);
  r->m_methodCalls = nullptr;
  r->m_numCalls = 0;
  r->m_numInvokes = 0;

  r->m_bPlaying = 0;
  r->m_msgCounter = 0;
  r->m_resplen = 0;
  r->m_unackd = 0;
  r->m_polling = 0;

  if (!reconnect) {
    if (r->Link.lFlags & RTMP_LF_FTCU) {
      free(r->Link.tcUrl.av_val);
      r->Link.tcUrl = {nullptr, 0};
      r->Link.lFlags &= ~RTMP_LF_FTCU;
    }
    if (r->Link.lFlags & RTMP_LF_FAPU) {
      free(r->Link.app.av_val);
      r->Link.app = {nullptr, 0};
      r->Link.lFlags &= ~RTMP_LF_FAPU;
    }
    if (r->Link.playpath.av_val == r->Link.playpath0.av_val) r->Link.playpath = {nullptr, 0};
    free(r->Link.playpath0.av_val);
    r->Link.playpath0 = {nullptr, 0};
  }

  DhFree(r->Link.dh);
  r->Link.dh = nullptr;
  free(r->Link.rc4keyIn);
  r->Link.rc4keyIn = nullptr;
  free(r->Link.rc4keyOut);
  r->Link.rc4keyOut = nullptr;
}

}  // namespace zorvik::rtmp

void RTMP_Close(RTMP* r) { zorvik::rtmp::CloseInternal(r, 0); }
