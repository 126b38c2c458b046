// Commands and control messages the client sends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zorvik/rtmp/command.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/rtmp/connect_internal.h"
#include "zorvik/rtmp/rtmp.h"

using zorvik::rtmp::Command;

namespace {

// Control message on chunk stream 2 with a 4-byte value and, for Set Peer
// Bandwidth, the limit type.
int SendControlValue(RTMP* r, int type, int header_type, uint32_t value, int limit) {
  Command c(RTMP_MAX_HEADER_SIZE + 5);
  char bytes[5] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                   static_cast<char>(value >> 8), static_cast<char>(value),
                   static_cast<char>(limit)};
  c.Raw(bytes, limit >= 0 ? 5 : 4);
  return c.Channel(2).HeaderType(header_type).PacketType(type).Send(r, 0);
}

int SendPlay(RTMP* r) {
  Command c("play", ++r->m_numInvokes);
  c.Channel(8).HeaderType(RTMP_PACKET_SIZE_LARGE).StreamId(r->m_stream_id);
  c.Str(r->Link.playpath);
  double start = 0;
  if (r->Link.lFlags & RTMP_LF_LIVE) start = -1000.0;
  else if (r->Link.seekTime > 0) start = r->Link.seekTime;
  c.Num(start);
  if (r->Link.stopTime) c.Num(r->Link.stopTime - r->Link.seekTime);
  return c.Send(r, 1);
}

int SendPlaylist(RTMP* r) {
  Command c("set_playlist", 0);
  c.Channel(8).HeaderType(RTMP_PACKET_SIZE_LARGE).StreamId(r->m_stream_id);
  static const char kArrayStart[] = {AMF_ECMA_ARRAY, 0, 0, 0, 3};
  static const char kArrayEnd[] = {0, 0, AMF_OBJECT_END};
  c.Raw(kArrayStart, sizeof kArrayStart);
  c.NamedStr("0", r->Link.playpath);
  c.Raw(kArrayEnd, sizeof kArrayEnd);
  return c.Send(r, 1);
}

int SendPublish(RTMP* r) {
  Command c("publish", ++r->m_numInvokes);
  c.Channel(4).HeaderType(RTMP_PACKET_SIZE_LARGE).StreamId(r->m_stream_id);
  c.Str(r->Link.playpath).Str(AMF_STR("live"));
  return c.Send(r, 1);
}

}  // namespace

namespace zorvik::rtmp {

int SendConnectPacket(RTMP* r, RTMPPacket* cp) {
  if (cp) return RTMP_SendPacket(r, cp, 1);
  const bool publishing = r->Link.protocol & RTMP_FEATURE_WRITE;
  // The command object stands where other commands have their null.
  Command c(4096);
  c.Str(AMF_STR("connect")).Num(++r->m_numInvokes);
  const char object_marker = AMF_OBJECT;
  c.Raw(&object_marker, 1);
  c.NamedStr("app", r->Link.app);
  if (publishing) c.NamedStr("type", AMF_STR("nonprivate"));
  if (r->Link.flashVer.av_len) c.NamedStr("flashVer", r->Link.flashVer);
  if (r->Link.swfUrl.av_len) c.NamedStr("swfUrl", r->Link.swfUrl);
  if (r->Link.tcUrl.av_len) c.NamedStr("tcUrl", r->Link.tcUrl);
  if (!publishing) {
    c.NamedBool("fpad", 0);
    c.NamedNum("capabilities", 15.0);
    c.NamedNum("audioCodecs", r->m_fAudioCodecs);
    c.NamedNum("videoCodecs", r->m_fVideoCodecs);
    c.NamedNum("videoFunction", 1.0);
    if (r->Link.pageUrl.av_len) c.NamedStr("pageUrl", r->Link.pageUrl);
  }
  if (r->m_fEncoding != 0.0 || r->m_bSendEncoding) c.NamedNum("objectEncoding", r->m_fEncoding);
  c.ObjectEnd();
  if (r->Link.auth.av_len) {
    c.Bool(r->Link.lFlags & RTMP_LF_AUTH);
    c.Str(r->Link.auth);
  }
  for (int i = 0; i < r->Link.extras.o_num; ++i) c.Prop(&r->Link.extras.o_props[i]);
  c.HeaderType(RTMP_PACKET_SIZE_LARGE);
  if (!c.ok()) {
    zorvik::dprintf("[RTMP] connect message does not fit its buffer\n");
    RTMP_Close(r);
    return 0;
  }
  return c.Send(r, 1);
}

int SendFCSubscribe(RTMP* r, const AmfString* subscribepath) {
  Command c("FCSubscribe", ++r->m_numInvokes, 512);
  c.Str(*subscribepath);
  return c.Send(r, 1);
}

}  // namespace zorvik::rtmp

using namespace zorvik::rtmp;

int RTMP_SendCtrl(RTMP* r, short nType, unsigned int nObject, unsigned int nTime) {
  Command c(RTMP_MAX_HEADER_SIZE + 44);
  const char type[2] = {static_cast<char>(nType >> 8), static_cast<char>(nType)};
  c.Raw(type, 2);
  if (nType == 0x1b) {
    c.Raw(r->Link.SWFVerificationResponse, 42);
  } else if (nType == 0x1a) {
    const char value = static_cast<char>(nObject & 0xff);
    c.Raw(&value, 1);
  } else {
    const char object[4] = {static_cast<char>(nObject >> 24), static_cast<char>(nObject >> 16),
                            static_cast<char>(nObject >> 8), static_cast<char>(nObject)};
    c.Raw(object, 4);
    if (nType == 3) {
      const char time[4] = {static_cast<char>(nTime >> 24), static_cast<char>(nTime >> 16),
                            static_cast<char>(nTime >> 8), static_cast<char>(nTime)};
      c.Raw(time, 4);
    }
  }
  return c.Channel(2).PacketType(RTMP_PACKET_TYPE_CONTROL).Send(r, 0);
}

int RTMP_UpdateBufferMS(RTMP* r) {
  return RTMP_SendCtrl(r, 3, static_cast<unsigned>(r->m_stream_id), static_cast<unsigned>(r->m_nBufferMS));
}

int RTMP_SendServerBW(RTMP* r) {
  return SendControlValue(r, RTMP_PACKET_TYPE_SERVER_BW, RTMP_PACKET_SIZE_LARGE,
                          static_cast<uint32_t>(r->m_nServerBW), -1);
}

int RTMP_SendClientBW(RTMP* r) {
  return SendControlValue(r, RTMP_PACKET_TYPE_CLIENT_BW, RTMP_PACKET_SIZE_LARGE,
                          static_cast<uint32_t>(r->m_nClientBW), r->m_nClientBW2);
}

int RTMP_SendCreateStream(RTMP* r) { return Command("createStream", ++r->m_numInvokes).Send(r, 1); }

void RTMP_DeleteStream(RTMP* r) {
  if (r->m_stream_id < 0) return;
  SendDeleteStream(r, r->m_stream_id);
  r->m_stream_id = -1;
  r->m_bPlaying = 0;
}

int RTMP_ReconnectStream(RTMP* r, int seekTime) {
  RTMP_DeleteStream(r);
  RTMP_SendCreateStream(r);
  return RTMP_ConnectStream(r, seekTime);
}

int RTMP_SendPause(RTMP* r, int DoPause, int iTime) {
  Command c("pause", ++r->m_numInvokes);
  c.Channel(8).StreamId(r->m_stream_id).Bool(DoPause).Num(iTime);
  return c.Send(r, 1);
}

int RTMP_Pause(RTMP* r, int DoPause) {
  if (DoPause) {
    r->m_pauseStamp = 0;
    if (r->m_mediaChannel < r->m_channelsAllocatedIn && r->m_channelTimestamp)
      r->m_pauseStamp = static_cast<uint32_t>(r->m_channelTimestamp[r->m_mediaChannel]);
  }
  return RTMP_SendPause(r, DoPause, static_cast<int>(r->m_pauseStamp));
}

int RTMP_ToggleStream(RTMP* r) {
  if (!r->m_pausing) {
    if (RTMP_IsTimedout(r) && r->m_read.status == -1) r->m_read.status = 0;
    if (!RTMP_SendPause(r, 1, static_cast<int>(r->m_pauseStamp))) return 0;
    r->m_pausing = 1;
    sleep(1);
  }
  const int res = RTMP_SendPause(r, 0, static_cast<int>(r->m_pauseStamp));
  r->m_pausing = 3;
  return res;
}

int RTMP_SendSeek(RTMP* r, int iTime) {
  Command c("seek", ++r->m_numInvokes);
  c.Channel(8).StreamId(r->m_stream_id).Num(iTime);
  r->m_read.flags |= 0x20;
  return c.Send(r, 1);
}

void RTMP_DropRequest(RTMP* r, int i, int freeit) {
  if (i < 0 || i >= r->m_numCalls) return;
  printf("[RTMP_DropRequest] #%d %s\n", i, r->m_methodCalls[i].name);
  if (freeit) free(r->m_methodCalls[i].name);
  r->m_numCalls--;
  memmove(r->m_methodCalls + i, r->m_methodCalls + i + 1,
          (r->m_numCalls - i) * sizeof(RTMP_METHOD));
  printf("[RTMP_DropRequest] m_numCalls:%d\n", r->m_numCalls);
}

namespace zorvik::rtmp {

int SendPlayCommands(RTMP* r) {
  if (r->Link.lFlags & RTMP_LF_PLST) SendPlaylist(r);
  if (!SendPlay(r)) return 0;
  return RTMP_SendCtrl(r, 3, static_cast<unsigned>(r->m_stream_id), static_cast<unsigned>(r->m_nBufferMS));
}

int SendPublishCommand(RTMP* r) { return SendPublish(r); }

}  // namespace zorvik::rtmp
