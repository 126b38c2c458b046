// A played stream handed out as FLV bytes: header, then one tag per
// message, each followed by its previous-tag-size field.
#include <errno.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/rtmp/connect_internal.h"
#include "zorvik/rtmp/rtmp.h"

namespace zorvik::rtmp {

namespace {

// The first block holds the header and the tags before the first with a time
// (at most this many bytes); it grows with them, as most hold a few hundred.
constexpr uint32_t kFirstBlock = 131072;
constexpr uint8_t kFlagHeader = 0x01;
constexpr uint8_t kFlagSeeking = 0x20;
constexpr int8_t kStatusError = -2;

uint8_t DataTypeOf(uint8_t packet_type) {
  if (packet_type == RTMP_PACKET_TYPE_AUDIO) return 0x04;
  if (packet_type == RTMP_PACKET_TYPE_VIDEO) return 0x01;
  return 0;
}

uint32_t TagStamp(const char* tag) {
  return AMF_DecodeInt24(tag + 4) | (static_cast<uint32_t>(static_cast<uint8_t>(tag[7])) << 24);
}

void PutTagStamp(char* tag, uint32_t ts) {
  AMF_EncodeInt24(tag + 4, tag + 7, static_cast<int>(ts & 0xffffff));
  tag[7] = static_cast<char>(ts >> 24);
}

// Rewrites the tags of an aggregate body in place; its new length.
uint32_t FixAggregate(RTMP* r, char* data, uint32_t len, uint32_t message_ts, uint32_t* last_ts) {
  if (len < 11) return len;
  const uint32_t delta = message_ts + r->m_read.nResumeTS - TagStamp(data);
  uint32_t pos = 0;
  while (len - pos >= 11) {
    char* tag = data + pos;
    const uint32_t data_size = AMF_DecodeInt24(tag + 1);
    if (delta) PutTagStamp(tag, TagStamp(tag) + delta);
    *last_ts = TagStamp(tag);
    r->m_read.dataType |= DataTypeOf(static_cast<uint8_t>(tag[0]));
    if (data_size > len - pos - 11) break;
    const uint32_t trailer = pos + 11 + data_size;
    if (len - trailer < 4) {
      // The buffer has 4 bytes of room past the body for this.
      AMF_EncodeInt32(data + trailer, data + trailer + 4, static_cast<int>(11 + data_size));
      len = trailer + 4;
      break;
    }
    if (AMF_DecodeInt32(data + trailer) != 11 + data_size)
      AMF_EncodeInt32(data + trailer, data + trailer + 4, static_cast<int>(11 + data_size));
    pos = trailer + 4;
  }
  return len;
}

}  // namespace

int HandleMetadata(RTMP* r, char* body, unsigned int size) {
  AmfObject obj = {};
  if (AMF_Decode(&obj, body, static_cast<int>(size), 0) < 0) {
    AMF_Reset(&obj);
    return 0;
  }
  AmfString name;
  AMFProp_GetString(AMF_GetProp(&obj, nullptr, 0), &name);
  int ret = 0;
  if (name.av_len == 10 && !memcmp(name.av_val, "onMetaData", 10)) {
    AmfProperty prop;
    AmfString duration = AMF_STR("duration");
    AmfString video = AMF_STR("video");
    AmfString audio = AMF_STR("audio");
    if (RTMP_FindFirstMatchingProperty(&obj, &duration, &prop)) r->m_fDuration = AMFProp_GetNumber(&prop);
    if (RTMP_FindPrefixProperty(&obj, &video, &prop)) r->m_read.dataType |= 0x01;
    if (RTMP_FindPrefixProperty(&obj, &audio, &prop)) r->m_read.dataType |= 0x04;
    ret = 1;
  }
  AMF_Reset(&obj);
  return ret;
}

namespace {

struct GrowingBlock {
  char* data = nullptr;
  uint32_t len = 0;
  uint32_t capacity = 0;

  // Room for `need` bytes (doubling, at most kFirstBlock).
  bool Reserve(uint32_t need) {
    if (need <= capacity) return true;
    const uint32_t grown_capacity = std::max(need, std::min(kFirstBlock, capacity * 2));
    char* grown = static_cast<char*>(realloc(data, grown_capacity));
    if (!grown) return false;
    data = grown;
    capacity = grown_capacity;
    return true;
  }
};

// A tag into `buf` (`buflen` bytes) or, given `block`, at its end as if it
// were kFirstBlock bytes big; a tag that does not fit goes in part, the rest
// pending in m_read.
int ReadTag(RTMP* r, char* buf, unsigned int buflen, GrowingBlock* block) {
  RTMPPacket packet = {};
  const int got = RTMP_GetNextMediaPacket(r, &packet);
  if (got != 1) {
    RTMPPacket_Free(&packet);
    return got == 2 ? -3 : -1;
  }
  const uint8_t type = packet.m_packetType;
  const uint32_t body_len = packet.m_nBodySize;
  r->m_read.dataType |= DataTypeOf(type);
  if ((type == RTMP_PACKET_TYPE_VIDEO && body_len <= 5) || (type == RTMP_PACKET_TYPE_AUDIO && body_len <= 1) ||
      (r->m_read.flags & kFlagSeeking)) {
    RTMPPacket_Free(&packet);
    return 0;
  }
  const bool tagged = type == RTMP_PACKET_TYPE_AUDIO || type == RTMP_PACKET_TYPE_VIDEO ||
                      type == RTMP_PACKET_TYPE_INFO;
  uint32_t size = body_len + (tagged ? 11 : 0) + (type != 0x16 ? 4 : 0);
  if (block) {
    const uint64_t need = std::min<uint64_t>(static_cast<uint64_t>(block->len) + size + 4, kFirstBlock);
    if (!block->Reserve(static_cast<uint32_t>(need))) {
      RTMPPacket_Free(&packet);
      return kStatusError;
    }
    buf = block->data + block->len;
    buflen = kFirstBlock - block->len;
  }
  char* out = buf;
  char* pending = nullptr;
  if (static_cast<uint64_t>(size) + 4 > buflen) {
    pending = static_cast<char*>(malloc(static_cast<size_t>(size) + 4));
    if (!pending) {
      RTMPPacket_Free(&packet);
      return kStatusError;
    }
    out = pending;
  }
  const uint32_t ts = r->m_read.nResumeTS + packet.m_nTimeStamp;
  uint32_t last_ts = ts;
  if (tagged) {
    out[0] = static_cast<char>(type);
    AMF_EncodeInt24(out + 1, out + 4, static_cast<int>(body_len));
    PutTagStamp(out, ts);
    memset(out + 8, 0, 3);
    memcpy(out + 11, packet.m_body, body_len);
    AMF_EncodeInt32(out + 11 + body_len, out + 15 + body_len, static_cast<int>(11 + body_len));
  } else if (type == 0x16) {
    memcpy(out, packet.m_body, body_len);
    size = FixAggregate(r, out, body_len, packet.m_nTimeStamp, &last_ts);
  } else {
    memcpy(out, packet.m_body, body_len);
    AMF_EncodeInt32(out + body_len, out + body_len + 4, static_cast<int>(body_len));
  }
  r->m_read.timestamp = (r->Link.lFlags & RTMP_LF_LIVE) ? packet.m_nTimeStamp : last_ts;
  RTMPPacket_Free(&packet);
  if (pending) {
    const uint32_t copied = std::min(size, buflen);
    memcpy(buf, pending, copied);
    if (copied < size) {
      r->m_read.buf = pending;
      r->m_read.bufpos = pending + copied;
      r->m_read.buflen = size - copied;
    } else {
      free(pending);
    }
  }
  return static_cast<int>(size);
}

}  // namespace

int Read_1_Packet(RTMP* r, char* buf, unsigned int buflen) { return ReadTag(r, buf, buflen, nullptr); }

}  // namespace zorvik::rtmp

using namespace zorvik::rtmp;

int RTMP_GetNextMediaPacket(RTMP* r, RTMPPacket* packet) {
  int got = 0;
  while (!got && RTMP_IsConnected(r) && RTMP_ReadPacket(r, packet)) {
    if (packet->m_nBytesRead != packet->m_nBodySize || !packet->m_nBodySize || !packet->m_body) {
      if (packet->m_nBytesRead == packet->m_nBodySize) RTMPPacket_Free(packet);
      continue;
    }
    got = RTMP_ClientPacket(r, packet);
    if (!got) {
      RTMPPacket_Free(packet);
    } else if (r->m_pausing == 3) {
      if (packet->m_nTimeStamp <= r->m_mediaStamp) {
        got = 0;
        RTMPPacket_Free(packet);
        continue;
      }
      r->m_pausing = 0;
    }
  }
  if (got) {
    r->m_bPlaying = 1;
  } else if (r->m_sb.sb_timedout && !r->m_pausing) {
    r->m_pauseStamp = 0;
    if (r->m_mediaChannel > 0 && r->m_mediaChannel < r->m_channelsAllocatedIn)
      r->m_pauseStamp = static_cast<uint32_t>(r->m_channelTimestamp[r->m_mediaChannel]);
  }
  return got;
}

int RTMP_Read(RTMP* r, char* buf, int size) {
  if (size < 0) size = 0;
  auto finished = [r]() -> int {
    if (r->m_read.status == kStatusError) {
      errno = EINVAL;
      return -1;
    }
    return 0;
  };
  if (r->m_read.status) return finished();

  if (!(r->m_read.flags & kFlagHeader)) {
    static const char kHeader[13] = {'F', 'L', 'V', 1, 0, 0, 0, 0, 9, 0, 0, 0, 0};
    GrowingBlock block;
    if (!block.Reserve(4096)) {
      r->m_read.status = kStatusError;
      return finished();
    }
    memcpy(block.data, kHeader, sizeof kHeader);
    block.len = sizeof kHeader;
    while (r->m_read.timestamp == 0) {
      const int got = ReadTag(r, nullptr, 0, &block);
      if (got < 0) {
        free(block.data);
        r->m_read.status = static_cast<int8_t>(got);
        return finished();
      }
      if (r->m_read.buf) {
        // The tag did not fit: its first part is in the block, the rest pending.
        const uint32_t copied = static_cast<uint32_t>(got) - r->m_read.buflen;
        char* grown = static_cast<char*>(realloc(block.data, block.len + got));
        if (!grown) {
          free(block.data);
          r->m_read.status = kStatusError;
          return finished();
        }
        block.data = grown;
        memcpy(block.data + block.len + copied, r->m_read.bufpos, r->m_read.buflen);
        free(r->m_read.buf);
        r->m_read.buf = nullptr;
        block.len += got;
        break;
      }
      block.len += got;
      if ((r->m_read.dataType & 0x05) == 0x05) break;
    }
    block.data[4] = static_cast<char>(r->m_read.dataType);
    r->m_read.buf = block.data;
    r->m_read.bufpos = block.data;
    r->m_read.buflen = block.len;
    r->m_read.flags |= kFlagHeader;
  }

  if ((r->m_read.flags & kFlagSeeking) && r->m_read.buf) {
    free(r->m_read.buf);
    r->m_read.buf = nullptr;
    r->m_read.buflen = 0;
  }
  int total = 0;
  if (r->m_read.buf) {
    const int take = std::min(static_cast<int>(r->m_read.buflen), size);
    memcpy(buf, r->m_read.bufpos, take);
    r->m_read.bufpos += take;
    r->m_read.buflen -= take;
    if (!r->m_read.buflen) {
      free(r->m_read.buf);
      r->m_read.buf = nullptr;
      r->m_read.bufpos = nullptr;
    }
    buf += take;
    size -= take;
    total += take;
  }
  while (size > 0) {
    const int got = Read_1_Packet(r, buf, size);
    if (got == 0) continue;
    if (got < 0) {
      r->m_read.status = static_cast<int8_t>(got);
      break;
    }
    total += std::min(got, size);
    break;
  }
  return total;
}
