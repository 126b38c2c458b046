// The command layer: dispatch of received messages, commands from the
// server and the pending-call queue, and the loop that runs a connection
// until its stream is ready.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/rtmp/amf_int.h"
#include "zorvik/rtmp/command.h"
#include "zorvik/rtmp/connect_internal.h"
#include "zorvik/rtmp/rtmp.h"

namespace zorvik::rtmp {

int SendPlayCommands(RTMP* r);
int SendPublishCommand(RTMP* r);

namespace {

const AmfString kCode = AMF_STR("code");
const AmfString kDescription = AMF_STR("description");
const AmfString kSecureToken = AMF_STR("secureToken");

bool Is(const AmfString& s, const char* text) {
  const size_t len = strlen(text);
  return static_cast<size_t>(s.av_len) == len && (len == 0 || !memcmp(s.av_val, text, len));
}

// Index of the first queued call matching a transaction id or a name; -1.
int FindCall(const RTMP* r, double txn) {
  int id = 0;
  if (!AmfNumberToInt(txn, "transaction id", &id)) return -1;
  for (int i = 0; i < r->m_numCalls; ++i)
    if (r->m_methodCalls[i].num == id) return i;
  return -1;
}

int FindCallByName(const RTMP* r, const char* name) {
  for (int i = 0; i < r->m_numCalls; ++i)
    if (!strcmp(r->m_methodCalls[i].name, name)) return i;
  return -1;
}

// Removes entry i and hands its name to the caller.
char* TakeCall(RTMP* r, int i) {
  char* name = r->m_methodCalls[i].name;
  r->m_numCalls--;
  memmove(r->m_methodCalls + i, r->m_methodCalls + i + 1, (r->m_numCalls - i) * sizeof(RTMP_METHOD));
  return name;
}

void DropCallNamed(RTMP* r, const char* name) {
  const int i = FindCallByName(r, name);
  if (i >= 0) free(TakeCall(r, i));
}

uint32_t MediaChannelStamp(const RTMP* r) {
  if (r->m_mediaChannel > 0 && r->m_mediaChannel < r->m_channelsAllocatedIn && r->m_channelTimestamp)
    return static_cast<uint32_t>(r->m_channelTimestamp[r->m_mediaChannel]);
  return 0;
}

void HandleCtrl(RTMP* r, const RTMPPacket* packet) {
  const char* body = packet->m_body;
  const uint32_t size = packet->m_nBodySize;
  int type = -1;
  if (size >= 2) type = AMF_DecodeInt16(body);
  if (size >= 6) {
    switch (type) {
      case 1:
        if (r->m_pausing == 1) r->m_pausing = 2;
        break;
      case 6:
        RTMP_SendCtrl(r, 7, AMF_DecodeInt32(body + 2), 0);
        break;
      case 31:
        if (!(r->Link.lFlags & RTMP_LF_BUFX)) break;
        if (!r->m_pausing) {
          r->m_pauseStamp = MediaChannelStamp(r);
          RTMP_SendPause(r, 1, static_cast<int>(r->m_pauseStamp));
          r->m_pausing = 1;
        } else if (r->m_pausing == 2) {
          RTMP_SendPause(r, 0, static_cast<int>(r->m_pauseStamp));
          r->m_pausing = 3;
        }
        break;
      default:
        break;
    }
  }
  if (type == 0x1a && (size < 3 || static_cast<uint8_t>(body[2]) <= 1) && r->Link.SWFSize)
    RTMP_SendCtrl(r, 0x1b, 0, 0);
}

// Media and data tags inside an aggregate message, never past its body.
void WalkAggregate(RTMP* r, const RTMPPacket* packet) {
  char* body = packet->m_body;
  const uint32_t size = packet->m_nBodySize;
  uint32_t stamp = packet->m_nTimeStamp;
  uint32_t pos = 0;
  while (size - pos >= 11) {
    const uint32_t data_size = AMF_DecodeInt24(body + pos + 1);
    if (data_size > size - pos - 11 || size - pos - 11 - data_size < 4) break;
    const uint8_t type = static_cast<uint8_t>(body[pos]);
    if (type == RTMP_PACKET_TYPE_INFO) {
      HandleMetadata(r, body + pos + 11, data_size);
    } else if (type == RTMP_PACKET_TYPE_AUDIO || type == RTMP_PACKET_TYPE_VIDEO) {
      stamp = AMF_DecodeInt24(body + pos + 4) | (static_cast<uint32_t>(static_cast<uint8_t>(body[pos + 7])) << 24);
    }
    pos += 11 + data_size + 4;
  }
  if (!r->m_pausing) r->m_mediaStamp = stamp;
}

void OnConnectResult(RTMP* r, AmfObject* obj) {
  if (r->Link.token.av_len) {
    AmfProperty p;
    if (RTMP_FindFirstMatchingProperty(obj, &kSecureToken, &p) && p.p_type == AMF_STRING) {
      DecodeSecureToken(&p.p_vu.p_aval, &r->Link.token);
      Command("secureTokenResponse", 0).Str(p.p_vu.p_aval).Send(r, 0);
    }
  }
  const bool publishing = r->Link.protocol & RTMP_FEATURE_WRITE;
  if (publishing) {
    Command("releaseStream", ++r->m_numInvokes).Str(r->Link.playpath).Send(r, 0);
    Command("FCPublish", ++r->m_numInvokes).Str(r->Link.playpath).Send(r, 0);
  } else {
    RTMP_SendServerBW(r);
    RTMP_SendCtrl(r, 3, 0, 300);
  }
  RTMP_SendCreateStream(r);
  if (publishing) return;
  if (r->Link.usherToken.av_len)
    Command("NetStream.Authenticate.UsherToken", ++r->m_numInvokes).Str(r->Link.usherToken).Send(r, 0);
  if (r->Link.subscribepath.av_len) SendFCSubscribe(r, &r->Link.subscribepath);
  else if (r->Link.lFlags & RTMP_LF_LIVE) SendFCSubscribe(r, &r->Link.playpath);
}

void OnResult(RTMP* r, AmfObject* obj, double txn) {
  printf("[HandleInvoke] m_numCalls:%d\n", r->m_numCalls);
  if (!r->m_numCalls) return;
  for (int i = 0; i < r->m_numCalls; ++i)
    printf("[HandleInvoke] m_methodCalls #%d:%s\n", i, r->m_methodCalls[i].name);
  const int i = FindCall(r, txn);
  if (i < 0) return;
  printf("[HandleInvoke] #%d %s\n", i, r->m_methodCalls[i].name);
  char* method = TakeCall(r, i);
  printf("[HandleInvoke] m_numCalls:%d\n", r->m_numCalls);
  if (!strcmp(method, "connect")) {
    OnConnectResult(r, obj);
  } else if (!strcmp(method, "createStream")) {
    int stream_id = 0;
    if (!AmfNumberToInt(AMFProp_GetNumber(AMF_GetProp(obj, nullptr, 3)), "stream id", &stream_id)) {
      free(method);
      RTMP_Close(r);
      return;
    }
    r->m_stream_id = stream_id;
    printf("[HandleInvoke] StreamID:%d\n", r->m_stream_id);
    if (r->Link.protocol & RTMP_FEATURE_WRITE) SendPublishCommand(r);
    else SendPlayCommands(r);
  } else if (!strcmp(method, "play") || !strcmp(method, "publish")) {
    r->m_bPlaying = 1;
  }
  free(method);
}

void OnError(RTMP* r, AmfObject* obj, double txn) {
  if (!(r->Link.protocol & RTMP_FEATURE_WRITE)) return;
  const int i = FindCall(r, txn);
  if (i < 0) return;
  char* method = TakeCall(r, i);
  if (!strcmp(method, "connect")) {
    AmfObject info;
    AMFProp_GetObject(AMF_GetProp(obj, nullptr, 3), &info);
    AmfString code, description;
    AMFProp_GetString(AMF_GetProp(&info, &kCode, -1), &code);
    AMFProp_GetString(AMF_GetProp(&info, &kDescription, -1), &description);
    dprintf("[RTMP] connect refused: %.*s\n", code.av_len, code.av_val ? code.av_val : "");
    if (PublisherAuth(r, &description)) {
      CloseInternal(r, 1);
      if (RTMP_Connect(r, nullptr)) RTMP_ConnectStream(r, 0);
    }
  }
  free(method);
}

// 1 when the stream has ended.
int OnStatus(RTMP* r, AmfObject* obj) {
  AmfObject info;
  AMFProp_GetObject(AMF_GetProp(obj, nullptr, 3), &info);
  AmfString code;
  AMFProp_GetString(AMF_GetProp(&info, &kCode, -1), &code);
  if (Is(code, "NetStream.Failed") || Is(code, "NetStream.Play.Failed") ||
      Is(code, "NetStream.Play.StreamNotFound") || Is(code, "NetConnection.Connect.InvalidApp")) {
    dprintf("[RTMP] server failure: %.*s\n", code.av_len, code.av_val);
    r->m_stream_id = -1;
    RTMP_Close(r);
  } else if (Is(code, "NetStream.Play.Start") || Is(code, "NetStream.Play.PublishNotify")) {
    r->m_bPlaying = 1;
    DropCallNamed(r, "play");
  } else if (Is(code, "NetStream.Publish.Start")) {
    r->m_bPlaying = 1;
    DropCallNamed(r, "publish");
  } else if (Is(code, "NetStream.Play.Complete") || Is(code, "NetStream.Play.Stop") ||
             Is(code, "NetStream.Play.UnpublishNotify")) {
    RTMP_Close(r);
    return 1;
  } else if (Is(code, "NetStream.Seek.Notify")) {
    r->m_read.flags &= ~0x20;
  } else if (Is(code, "NetStream.Pause.Notify")) {
    if (r->m_pausing == 1 || r->m_pausing == 2) {
      RTMP_SendPause(r, 0, static_cast<int>(r->m_pauseStamp));
      r->m_pausing = 3;
    }
  }
  return 0;
}

bool FindProperty(AmfObject* obj, const AmfString* name, AmfProperty* p, bool prefix, int depth) {
  if (depth > kAmfMaxDepth) return false;
  for (int n = 0; n < obj->o_num; ++n) {
    AmfProperty* prop = &obj->o_props[n];
    const AmfString& pn = prop->p_name;
    const bool match = prefix ? pn.av_len > name->av_len && !memcmp(pn.av_val, name->av_val, name->av_len)
                              : pn.av_len == name->av_len &&
                                    (!pn.av_len || !memcmp(pn.av_val, name->av_val, pn.av_len));
    if (match) {
      *p = *prop;
      return true;
    }
    const bool descend = prop->p_type == AMF_OBJECT || (!prefix && prop->p_type == AMF_ECMA_ARRAY);
    if (descend && FindProperty(&prop->p_vu.p_object, name, p, prefix, depth + 1)) return true;
  }
  return false;
}

}  // namespace

int HandleInvoke(RTMP* r, const char* body, unsigned int size) {
  if (size == 0 || body[0] != AMF_STRING) {
    dprintf("[RTMP] command without a method name ignored\n");
    return 0;
  }
  AmfObject obj = {};
  if (AMF_Decode(&obj, body, static_cast<int>(size), 0) < 0) {
    AMF_Reset(&obj);
    dprintf("[RTMP] undecodable command ignored\n");
    return 0;
  }
  AmfString method;
  AMFProp_GetString(AMF_GetProp(&obj, nullptr, 0), &method);
  const double txn = AMFProp_GetNumber(AMF_GetProp(&obj, nullptr, 1));
  int ended = 0;
  if (Is(method, "_result")) {
    OnResult(r, &obj, txn);
  } else if (Is(method, "_error")) {
    OnError(r, &obj, txn);
  } else if (Is(method, "onStatus")) {
    ended = OnStatus(r, &obj);
  } else if (Is(method, "onBWDone")) {
    if (!r->m_nBWCheckCounter)
      Command("_checkbw", ++r->m_numInvokes).HeaderType(RTMP_PACKET_SIZE_LARGE).Send(r, 0);
  } else if (Is(method, "_onbwcheck")) {
    Command("_result", txn).Timestamp(0x16 * r->m_nBWCheckCounter).Num(r->m_nBWCheckCounter).Send(r, 0);
    r->m_nBWCheckCounter++;
  } else if (Is(method, "_onbwdone")) {
    DropCallNamed(r, "_checkbw");
  } else if (Is(method, "playlist_ready")) {
    DropCallNamed(r, "set_playlist");
  } else if (Is(method, "ping")) {
    Command("pong", txn).Timestamp(0x16 * r->m_nBWCheckCounter).Send(r, 0);
  } else if (Is(method, "close")) {
    RTMP_Close(r);
  } else if (Is(method, "onFCUnsubscribe")) {
    RTMP_Close(r);
    ended = 1;
  }
  AMF_Reset(&obj);
  return ended;
}

}  // namespace zorvik::rtmp

using namespace zorvik::rtmp;

int RTMP_FindFirstMatchingProperty(AmfObject* obj, const AmfString* name, AmfProperty* p) {
  return FindProperty(obj, name, p, false, 0);
}

int RTMP_FindPrefixProperty(AmfObject* obj, const AmfString* name, AmfProperty* p) {
  return FindProperty(obj, name, p, true, 0);
}

int RTMP_ClientPacket(RTMP* r, RTMPPacket* packet) {
  const uint32_t size = packet->m_nBodySize;
  char* body = packet->m_body;
  if (size && !body) return 0;
  switch (packet->m_packetType) {
    case RTMP_PACKET_TYPE_CHUNK_SIZE:
      if (size >= 4) {
        const uint32_t chunk = AMF_DecodeInt32(body);
        if (chunk < 1 || chunk > 0xffffff) {
          zorvik::dprintf("[RTMP] Set Chunk Size %u out of range, closing\n", chunk);
          RTMP_Close(r);
        } else {
          r->m_inChunkSize = static_cast<int>(chunk);
        }
      }
      return 0;
    case RTMP_PACKET_TYPE_CONTROL:
      HandleCtrl(r, packet);
      return 0;
    case RTMP_PACKET_TYPE_SERVER_BW:
      if (size >= 4) AmfNumberToInt(AMF_DecodeInt32(body), "window acknowledgement size", &r->m_nServerBW);
      return 0;
    case RTMP_PACKET_TYPE_CLIENT_BW:
      if (size >= 4 && AmfNumberToInt(AMF_DecodeInt32(body), "peer bandwidth", &r->m_nClientBW))
        r->m_nClientBW2 = size > 4 ? static_cast<uint8_t>(body[4]) : 255;
      return 0;
    case RTMP_PACKET_TYPE_AUDIO:
    case RTMP_PACKET_TYPE_VIDEO:
      if (!r->m_mediaChannel) r->m_mediaChannel = packet->m_nChannel;
      if (!r->m_pausing) r->m_mediaStamp = packet->m_nTimeStamp;
      return 1;
    case 0x11:
      if (size >= 1 && HandleInvoke(r, body + 1, size - 1) == 1) return 2;
      return 0;
    case RTMP_PACKET_TYPE_INFO:
      return HandleMetadata(r, body, size) ? 1 : 0;
    case RTMP_PACKET_TYPE_INVOKE:
      return HandleInvoke(r, body, size) == 1 ? 2 : 0;
    case 0x16:
      WalkAggregate(r, packet);
      return 1;
    default:
      return 0;
  }
}

int RTMP_ConnectStream(RTMP* r, int seekTime) {
  RTMPPacket packet = {};
  if (seekTime > 0) r->Link.seekTime = seekTime;
  r->m_mediaChannel = 0;
  while (!r->m_abort.load() && !r->m_bPlaying && RTMP_IsConnected(r) && RTMP_ReadPacket(r, &packet)) {
    if (packet.m_nBytesRead != packet.m_nBodySize || !packet.m_body) continue;
    if (packet.m_nBodySize && packet.m_packetType != RTMP_PACKET_TYPE_AUDIO &&
        packet.m_packetType != RTMP_PACKET_TYPE_VIDEO && packet.m_packetType != RTMP_PACKET_TYPE_INFO)
      RTMP_ClientPacket(r, &packet);
    RTMPPacket_Free(&packet);
  }
  RTMPPacket_Free(&packet);
  return r->m_bPlaying;
}
