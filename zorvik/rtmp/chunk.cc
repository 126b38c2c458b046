// Chunk stream: messages split into chunks with compressed headers, and
// chunks reassembled into messages, with header state per chunk stream.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zorvik/foundation/high_res_clock.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/rtmp/amf_int.h"
#include "zorvik/rtmp/rtmp.h"

namespace {

using zorvik::rtmp::ReadN;
using zorvik::rtmp::DropSocket;
using zorvik::rtmp::kSendTimeoutSeconds;
using zorvik::rtmp::WriteN;

const int kPacketSize[] = {12, 8, 4, 1};
constexpr uint32_t kExtendedTimestamp = 0xffffff;
constexpr uint32_t kBitrateWindowBytes = 25600;

// `array` (`used` entries) moved into `count` entries, the new ones zero.
// calloc leaves fresh pages untouched, so a far chunk stream id costs no
// zeroing of the entries it skips.
template <typename T>
bool GrowZeroed(T** array, int used, int count) {
  T* grown = static_cast<T*>(calloc(count, sizeof(T)));
  if (!grown) return false;
  if (*array && used > 0) memcpy(grown, *array, used * sizeof(T));
  free(*array);
  *array = grown;
  return true;
}

// Grows an array of pointers (and optionally a parallel array of
// timestamps) to `count` entries, zeroing the new ones.
bool GrowChannels(RTMPPacket*** packets, int** stamps, int* allocated, int count) {
  if (!GrowZeroed(packets, *allocated, count)) return false;
  if (stamps && !GrowZeroed(stamps, *allocated, count)) return false;
  *allocated = count;
  return true;
}

// Room for at least `needed` body bytes (doubling, at most the body size),
// keeping the bytes read so far; on failure the packet keeps its old body.
bool GrowBody(RTMPPacket* p, uint32_t needed) {
  const uint32_t old_room = p->m_body && p->m_nCapacity >= RTMP_MAX_HEADER_SIZE
                                ? p->m_nCapacity - RTMP_MAX_HEADER_SIZE
                                : 0;
  const uint32_t room = std::max(needed, std::min(p->m_nBodySize, old_room * 2));
  char* old_block = p->m_body ? p->m_body - RTMP_MAX_HEADER_SIZE : nullptr;
  auto* block = static_cast<char*>(realloc(old_block, room + RTMP_MAX_HEADER_SIZE));
  if (!block) return false;
  p->m_body = block + RTMP_MAX_HEADER_SIZE;
  p->m_nCapacity = room + RTMP_MAX_HEADER_SIZE;
  return true;
}

void PutLittleEndian32(char* out, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

int32_t GetLittleEndian32(const char* in) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(in[i]);
  return static_cast<int32_t>(v);
}

void QueueCall(RTMP* r, RTMPPacket* packet) {
  // Method name and transaction id: 02 len name 00 <8 bytes>.
  if (packet->m_nBodySize < 3) return;
  AmfString method;
  AMF_DecodeString(packet->m_body + 1, &method);
  if (static_cast<uint32_t>(method.av_len) + 12 > packet->m_nBodySize) return;
  int txn = 0;
  if (!zorvik::rtmp::AmfNumberToInt(AMF_DecodeNumber(packet->m_body + 4 + method.av_len),
                                    "queued call's transaction id", &txn))
    return;
  if (!(r->m_numCalls & 0x0f)) {
    auto* grown = static_cast<RTMP_METHOD*>(
        realloc(r->m_methodCalls, (r->m_numCalls + 16) * sizeof(RTMP_METHOD)));
    if (!grown) return;
    r->m_methodCalls = grown;
  }
  char* name = static_cast<char*>(malloc(method.av_len + 1));
  if (!name) return;
  if (method.av_len) memcpy(name, method.av_val, method.av_len);
  name[method.av_len] = '\0';
  r->m_methodCalls[r->m_numCalls] = {name, method.av_len, txn};
  r->m_numCalls++;
  printf("[RTMP_SendPacket] Queue %s txn:%d m_numCalls:%d\n", name, txn, r->m_numCalls);
}

}  // namespace

void RTMPPacket_Reset(RTMPPacket* p) { memset(p, 0, sizeof *p); }

void RTMPPacket_Dump(RTMPPacket*) {}

int RTMPPacket_Alloc(RTMPPacket* p, uint32_t nSize) {
  if (nSize > 0xffffffffu - RTMP_MAX_HEADER_SIZE) return 0;
  const uint32_t need = nSize + RTMP_MAX_HEADER_SIZE;
  if (!p->m_body || p->m_nCapacity < need) {
    RTMPPacket_Free(p);
    char* block = static_cast<char*>(malloc(need));
    if (!block) return 0;
    p->m_body = block + RTMP_MAX_HEADER_SIZE;
    p->m_nCapacity = need;
  }
  p->m_nBytesRead = 0;
  return 1;
}

void RTMPPacket_Free(RTMPPacket* p) {
  if (p->m_body) free(p->m_body - RTMP_MAX_HEADER_SIZE);
  p->m_body = nullptr;
  p->m_nCapacity = 0;
}

int RTMP_ReadPacket(RTMP* r, RTMPPacket* packet) {
  char hbuf[RTMP_MAX_HEADER_SIZE] = {0};
  char* header = hbuf;
  if (r->m_inChunkSize < 1) {
    zorvik::dprintf("[RTMP_ReadPacket] refusing chunk size %d\n", r->m_inChunkSize);
    return 0;
  }
  if (ReadN(r, hbuf, 1) != 1) return 0;
  packet->m_headerType = (static_cast<uint8_t>(hbuf[0]) & 0xc0) >> 6;
  packet->m_nChannel = hbuf[0] & 0x3f;
  header++;
  if (packet->m_nChannel == 0) {
    if (ReadN(r, &hbuf[1], 1) != 1) return 0;
    packet->m_nChannel = static_cast<uint8_t>(hbuf[1]) + 64;
    header++;
  } else if (packet->m_nChannel == 1) {
    if (ReadN(r, &hbuf[1], 2) != 2) return 0;
    packet->m_nChannel = (static_cast<uint8_t>(hbuf[2]) << 8) + static_cast<uint8_t>(hbuf[1]) + 64;
    header += 2;
  }
  const int channel = packet->m_nChannel;
  if (channel >= r->m_channelsAllocatedIn &&
      !GrowChannels(&r->m_vecChannelsIn, &r->m_channelTimestamp, &r->m_channelsAllocatedIn,
                    channel + 10))
    return 0;
  // Any failed read closes the session and frees the header state, so the
  // stored message is looked up afresh after every read.
  auto stored_in = [r, channel]() -> RTMPPacket* {
    return channel < r->m_channelsAllocatedIn ? r->m_vecChannelsIn[channel] : nullptr;
  };
  RTMPPacket* stored = stored_in();
  bool shared_body = false;  // the partial body belongs to the stored message
  auto fail = [&]() {
    if (shared_body) packet->m_body = nullptr;
    return 0;
  };

  int nSize = kPacketSize[packet->m_headerType];
  if (nSize == RTMP_MAX_HEADER_SIZE - 6) {
    packet->m_hasAbsTimestamp = 1;
    // A full header starts a new message; a partial one is dropped.
    if (stored && stored->m_body && stored->m_body != packet->m_body) {
      zorvik::dprintf("[RTMP_ReadPacket] chunk stream %d drops a partial message of %u bytes\n",
                      channel, stored->m_nBodySize);
      RTMPPacket_Free(stored);
    }
  } else if (stored) {
    memcpy(packet, stored, sizeof *packet);
    shared_body = packet->m_body != nullptr;
  }
  nSize--;
  if (nSize > 0 && ReadN(r, header, nSize) != nSize) return fail();
  int hSize = nSize + static_cast<int>(header - hbuf);

  if (nSize >= 3) packet->m_nTimeStamp = AMF_DecodeInt24(header);
  if (nSize >= 6) {
    const uint32_t size = AMF_DecodeInt24(header + 3);
    if (packet->m_body && packet->m_nBytesRead && size != packet->m_nBodySize) {
      zorvik::dprintf("[RTMP_ReadPacket] chunk stream %d restarts a message of %u bytes at %u\n",
                      channel, packet->m_nBodySize, packet->m_nBytesRead);
    }
    packet->m_nBodySize = size;
    packet->m_nBytesRead = 0;
    if (nSize > 6) packet->m_packetType = static_cast<uint8_t>(header[6]);
    if (nSize == 11) packet->m_nInfoField2 = GetLittleEndian32(header + 7);
  }
  const bool extended = packet->m_nTimeStamp == kExtendedTimestamp;
  if (extended) {
    if (ReadN(r, header + nSize, 4) != 4) return fail();
    packet->m_nTimeStamp = AMF_DecodeInt32(header + nSize);
    hSize += 4;
  }

  uint32_t chunk = packet->m_nBodySize - packet->m_nBytesRead;
  if (chunk > static_cast<uint32_t>(r->m_inChunkSize)) chunk = r->m_inChunkSize;
  // Never write past the body. The body grows with the chunks that arrive,
  // so a header alone never reserves the up to 16 MB it announces.
  const uint32_t needed = packet->m_nBytesRead + chunk;
  if (packet->m_nBodySize > 0 && (!packet->m_body || packet->m_nCapacity < RTMP_MAX_HEADER_SIZE ||
                                  packet->m_nCapacity - RTMP_MAX_HEADER_SIZE < needed)) {
    if (!GrowBody(packet, needed)) return fail();
    stored = stored_in();
    if (shared_body && stored) {
      stored->m_body = packet->m_body;
      stored->m_nCapacity = packet->m_nCapacity;
    }
    if (!packet->m_nBytesRead) packet->m_headerType = (static_cast<uint8_t>(hbuf[0]) & 0xc0) >> 6;
  }
  if (packet->m_chunk) {
    packet->m_chunk->c_headerSize = hSize;
    memcpy(packet->m_chunk->c_header, hbuf, hSize);
    packet->m_chunk->c_chunk = packet->m_body + packet->m_nBytesRead;
    packet->m_chunk->c_chunkSize = static_cast<int>(chunk);
  }
  if (chunk && ReadN(r, packet->m_body + packet->m_nBytesRead, static_cast<int>(chunk)) !=
                   static_cast<int>(chunk))
    return fail();
  packet->m_nBytesRead += chunk;

  stored = stored_in();
  if (!stored) {
    stored = static_cast<RTMPPacket*>(malloc(sizeof(RTMPPacket)));
    if (!stored || channel >= r->m_channelsAllocatedIn) {
      free(stored);
      return fail();
    }
    r->m_vecChannelsIn[channel] = stored;
  }
  memcpy(stored, packet, sizeof *packet);
  if (extended) stored->m_nTimeStamp = kExtendedTimestamp;

  if (packet->m_nBytesRead == packet->m_nBodySize) {
    if (!packet->m_hasAbsTimestamp) packet->m_nTimeStamp += r->m_channelTimestamp[channel];
    r->m_channelTimestamp[channel] = static_cast<int>(packet->m_nTimeStamp);
    stored->m_body = nullptr;
    stored->m_nCapacity = 0;
    stored->m_nBytesRead = 0;
    stored->m_hasAbsTimestamp = 0;
  } else {
    packet->m_body = nullptr;
  }
  return 1;
}

int RTMP_SendPacket(RTMP* r, RTMPPacket* packet, int queue) {
  const int channel = packet->m_nChannel;
  if (channel < 0) return 0;
  if (channel >= r->m_channelsAllocatedOut &&
      !GrowChannels(&r->m_vecChannelsOut, nullptr, &r->m_channelsAllocatedOut, channel + 10)) {
    free(r->m_vecChannelsOut);
    r->m_vecChannelsOut = nullptr;
    r->m_channelsAllocatedOut = 0;
    return 0;
  }
  const RTMPPacket* prev = r->m_vecChannelsOut[channel];
  uint32_t last = 0;
  if (prev && packet->m_headerType != RTMP_PACKET_SIZE_LARGE) {
    if (prev->m_nBodySize == packet->m_nBodySize && prev->m_packetType == packet->m_packetType &&
        packet->m_headerType == RTMP_PACKET_SIZE_MEDIUM)
      packet->m_headerType = RTMP_PACKET_SIZE_SMALL;
    if (prev->m_nTimeStamp == packet->m_nTimeStamp &&
        packet->m_headerType == RTMP_PACKET_SIZE_SMALL)
      packet->m_headerType = RTMP_PACKET_SIZE_MINIMUM;
    last = prev->m_nTimeStamp;
  }
  if (packet->m_headerType > 3) return 0;

  const int nSize = kPacketSize[packet->m_headerType];
  int hSize = nSize;
  const uint32_t t = packet->m_nTimeStamp - last;
  char hbuf[RTMP_MAX_HEADER_SIZE];
  char* header;
  char* hend;
  if (packet->m_body) {
    header = packet->m_body - nSize;
    hend = packet->m_body;
  } else {
    header = hbuf + 6;
    hend = hbuf + sizeof hbuf;
  }
  const int cSize = channel > 319 ? 2 : channel > 63 ? 1 : 0;
  header -= cSize;
  hSize += cSize;
  const bool extended = nSize > 1 && t >= kExtendedTimestamp;
  if (extended) {
    header -= 4;
    hSize += 4;
  }

  char* hptr = header;
  const char id_bits = static_cast<char>(cSize == 0 ? channel : cSize == 2 ? 1 : 0);
  *hptr++ = static_cast<char>((packet->m_headerType << 6) | id_bits);
  if (cSize) {
    const int tmp = channel - 64;
    *hptr++ = static_cast<char>(tmp & 0xff);
    if (cSize == 2) *hptr++ = static_cast<char>(tmp >> 8);
  }
  if (nSize > 1) {
    hptr = AMF_EncodeInt24(hptr, hend, static_cast<int>(extended ? kExtendedTimestamp : t));
  }
  if (nSize > 4) {
    hptr = AMF_EncodeInt24(hptr, hend, static_cast<int>(packet->m_nBodySize));
    *hptr++ = static_cast<char>(packet->m_packetType);
  }
  if (nSize > 8) {
    PutLittleEndian32(hptr, packet->m_nInfoField2);
    hptr += 4;
  }
  if (extended) hptr = AMF_EncodeInt32(hptr, hend, static_cast<int>(t));

  uint32_t left = packet->m_nBodySize;
  int chunk_size = r->m_outChunkSize;
  if (chunk_size < 1) return 0;
  char* buffer = packet->m_body;
  r->m_sb.sb_windowBytes = 0;
  r->m_sb.sb_windowTime = 0;

  char* gathered = nullptr;
  char* gather_at = nullptr;
  int64_t abort_seen = -1;  // when this message's sending first found the abort
  if ((r->Link.protocol & RTMP_FEATURE_HTTP) && left > static_cast<uint32_t>(chunk_size)) {
    const uint32_t chunks = (left + chunk_size - 1) / chunk_size;
    const size_t total = left + hSize + static_cast<size_t>(chunks) * (cSize + 1 + (extended ? 4 : 0));
    gathered = static_cast<char*>(malloc(total));
    if (!gathered) return 0;
    gather_at = gathered;
  }
  while (left + hSize) {
    if (left < static_cast<uint32_t>(chunk_size)) chunk_size = static_cast<int>(left);
    if (gathered) {
      memcpy(gather_at, header, chunk_size + hSize);
      gather_at += chunk_size + hSize;
    } else {
      // An aborted session finishes a message under way while the link
      // takes it, so a stop on a sound link still closes with the closing
      // commands; what is not gone a send time-out after the abort is cut
      // off, as a slow link would hold the abort for the rest of it. The
      // chunk stream cannot go on from a cut message: the link is dropped.
      if (buffer != packet->m_body && r->m_abort.load()) {
        const int64_t now = GetHighResClock();
        if (abort_seen < 0) {
          abort_seen = now;
        } else if (now - abort_seen >= kSendTimeoutSeconds * 10000000LL) {
          DropSocket(&r->m_sb);
          RTMP_Close(r);
          return 0;
        }
      }
      if (!WriteN(r, header, chunk_size + hSize)) return 0;
      if (r->m_sb.sb_windowBytes > kBitrateWindowBytes && r->m_sb.sb_windowTime > 0) {
        r->m_outputBitrate =
            r->m_sb.sb_windowBytes / 128.0 / (static_cast<double>(r->m_sb.sb_windowTime) * 1e-7);
        r->m_sb.sb_windowBytes = 0;
        r->m_sb.sb_windowTime = 0;
      }
    }
    left -= chunk_size;
    buffer += chunk_size;
    hSize = 0;
    if (left > 0) {
      // The continuation header overwrites body bytes already sent or copied.
      header = buffer - 1 - cSize - (extended ? 4 : 0);
      hSize = 1 + cSize + (extended ? 4 : 0);
      header[0] = static_cast<char>(0xc0 | id_bits);
      if (cSize) {
        const int tmp = channel - 64;
        header[1] = static_cast<char>(tmp & 0xff);
        if (cSize == 2) header[2] = static_cast<char>(tmp >> 8);
      }
      if (extended) AMF_EncodeInt32(header + 1 + cSize, buffer, static_cast<int>(t));
    }
  }
  if (gathered) {
    const int ok = WriteN(r, gathered, static_cast<int>(gather_at - gathered));
    free(gathered);
    if (!ok) return 0;
  }

  if (packet->m_packetType == RTMP_PACKET_TYPE_INVOKE && queue) QueueCall(r, packet);

  RTMPPacket*& stored = r->m_vecChannelsOut[channel];
  if (!stored) {
    stored = static_cast<RTMPPacket*>(malloc(sizeof(RTMPPacket)));
    if (!stored) return 0;
  }
  memcpy(stored, packet, sizeof *packet);
  return 1;
}

int RTMP_SendChunk(RTMP* r, RTMPChunk* chunk) {
  // Header and data are written together when the header sits just before
  // the data, as RTMP_ReadPacket reports it.
  if (chunk->c_headerSize < 0 || chunk->c_headerSize > RTMP_MAX_HEADER_SIZE) return 0;
  if (!WriteN(r, chunk->c_header, chunk->c_headerSize)) return 0;
  return chunk->c_chunkSize <= 0 || WriteN(r, chunk->c_chunk, chunk->c_chunkSize);
}
