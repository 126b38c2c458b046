// The RTMP client's session record and its plain exported operations.
// Operations return 1 for success and 0 for failure unless said otherwise.
// A session is driven by one thread at a time; only the abort flag is
// written from another.
#ifndef ZORVIK_RTMP_RTMP_H_
#define ZORVIK_RTMP_RTMP_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "zorvik/rtmp/amf.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace zorvik::rtmp {
struct Rc4State;
struct DhState;
}

#define RTMP_LIB_VERSION 0x020300

#define RTMP_FEATURE_HTTP 0x01
#define RTMP_FEATURE_ENC 0x02
#define RTMP_FEATURE_SSL 0x04
#define RTMP_FEATURE_MFP 0x08
#define RTMP_FEATURE_WRITE 0x10

#define RTMP_PROTOCOL_RTMP 0
#define RTMP_PROTOCOL_RTMPT 1
#define RTMP_PROTOCOL_RTMPE 2
#define RTMP_PROTOCOL_RTMPTE 3
#define RTMP_PROTOCOL_RTMPS 4
#define RTMP_PROTOCOL_RTMPTS 5
#define RTMP_PROTOCOL_RTMFP 8

#define RTMP_DEFAULT_CHUNKSIZE 128
#define RTMP_BUFFER_CACHE_SIZE 16384
#define RTMP_MAX_HEADER_SIZE 18
#define RTMP_CHANNELS 65600

#define RTMP_PACKET_TYPE_CHUNK_SIZE 0x01
#define RTMP_PACKET_TYPE_BYTES_READ_REPORT 0x03
#define RTMP_PACKET_TYPE_CONTROL 0x04
#define RTMP_PACKET_TYPE_SERVER_BW 0x05
#define RTMP_PACKET_TYPE_CLIENT_BW 0x06
#define RTMP_PACKET_TYPE_AUDIO 0x08
#define RTMP_PACKET_TYPE_VIDEO 0x09
#define RTMP_PACKET_TYPE_INFO 0x12
#define RTMP_PACKET_TYPE_INVOKE 0x14

#define RTMP_PACKET_SIZE_LARGE 0
#define RTMP_PACKET_SIZE_MEDIUM 1
#define RTMP_PACKET_SIZE_SMALL 2
#define RTMP_PACKET_SIZE_MINIMUM 3

#define RTMP_LF_AUTH 0x0001
#define RTMP_LF_LIVE 0x0002
#define RTMP_LF_SWFV 0x0004
#define RTMP_LF_PLST 0x0008
#define RTMP_LF_BUFX 0x0010
#define RTMP_LF_FTCU 0x0020
#define RTMP_LF_FAPU 0x0040

// What RTMP_ReadPacket reports of each raw chunk, when asked.
struct RTMPChunk {
  int c_headerSize;
  int c_chunkSize;
  char* c_chunk;
  char c_header[RTMP_MAX_HEADER_SIZE];
};

struct RTMPPacket {
  uint8_t m_headerType;
  uint8_t m_packetType;
  uint8_t m_hasAbsTimestamp;
  int m_nChannel;
  uint32_t m_nTimeStamp;
  int32_t m_nInfoField2;  // message stream id
  uint32_t m_nBodySize;
  uint32_t m_nBytesRead;
  uint32_t m_nCapacity;
  RTMPChunk* m_chunk;
  char* m_body;  // the allocation starts RTMP_MAX_HEADER_SIZE bytes earlier
};

struct RTMPSockBuf {
  int sb_socket;
  int sb_size;  // buffered, not yet consumed
  char* sb_start;
  char sb_buf[RTMP_BUFFER_CACHE_SIZE];
  int sb_timedout;
  SSL* sb_ssl;
  // Bytes of the message under way that have left; the publisher's quality
  // reader takes it while the sending thread counts.
  std::atomic<uint32_t> sb_windowBytes;
  int64_t sb_windowTime;  // 100 ns units
};

// State of the FLV reader over a played stream.
struct RTMP_READ {
  char* buf;
  char* bufpos;
  uint32_t buflen;
  uint32_t timestamp;
  uint8_t dataType;
  uint8_t flags;
  int8_t status;
  uint32_t nResumeTS;
  uint32_t nIgnoredFrameCounter;
  uint32_t nIgnoredFlvFrameCounter;
};

struct RTMP_METHOD {
  char* name;
  int nameLen;
  int num;
};

struct RTMP_LNK {
  AmfString hostname;
  AmfString sockshost;
  AmfString proxyHost;
  AmfString playpath0;
  AmfString playpath;
  AmfString tcUrl;
  AmfString swfUrl;
  AmfString pageUrl;
  AmfString app;
  AmfString auth;
  AmfString flashVer;
  AmfString subscribepath;
  AmfString usherToken;
  AmfString token;
  AmfString pubUser;
  AmfString pubPasswd;
  AmfObject extras;
  int edepth;
  int seekTime;
  int stopTime;
  int lFlags;
  int swfAge;
  int protocol;
  int timeout;
  uint16_t socksport;
  uint16_t proxyPort;
  uint16_t port;
  zorvik::rtmp::DhState* dh;
  zorvik::rtmp::Rc4State* rc4keyIn;
  zorvik::rtmp::Rc4State* rc4keyOut;
  uint32_t SWFSize;
  uint8_t SWFHash[32];
  char SWFVerificationResponse[42];
};

struct RTMP {
  int m_inChunkSize;
  int m_outChunkSize;
  int m_nBWCheckCounter;
  uint32_t m_nBytesIn;  // wraps as unsigned 32-bit
  uint32_t m_nBytesInSent;
  int m_nBufferMS;
  int m_stream_id;
  int m_mediaChannel;
  uint32_t m_mediaStamp;
  uint32_t m_pauseStamp;
  int m_pausing;
  int m_nServerBW;  // window acknowledgement size
  int m_nClientBW;  // peer bandwidth
  uint8_t m_nClientBW2;
  uint8_t m_bPlaying;
  uint8_t m_bSendEncoding;
  uint8_t m_bSendCounter;
  int m_numInvokes;
  int m_numCalls;
  RTMP_METHOD* m_methodCalls;
  int m_channelsAllocatedIn;
  int m_channelsAllocatedOut;
  RTMPPacket** m_vecChannelsIn;
  RTMPPacket** m_vecChannelsOut;
  int* m_channelTimestamp;
  double m_fAudioCodecs;
  double m_fVideoCodecs;
  double m_fEncoding;
  double m_fDuration;
  int m_msgCounter;
  int m_polling;
  int m_resplen;
  int m_unackd;
  AmfString m_clientID;
  RTMP_READ m_read;
  RTMPPacket m_write;
  RTMPSockBuf m_sb;
  RTMP_LNK Link;
  const char* m_proxyUser;
  const char* m_proxyPassword;
  uint32_t m_lastError;
  std::atomic<double> m_outputBitrate;  // kbit/s, 1 kbit = 1024 bits; read off the sending thread
  std::atomic<int> m_abort;
};

extern "C" __attribute__((visibility("default"))) SSL_CTX* RTMP_TLS_ctx;
extern "C" __attribute__((visibility("default"))) int RTMP_ctrlC;

// Session record and small accessors.
ZORVIK_RTMP_API RTMP* RTMP_Alloc(void);
ZORVIK_RTMP_API void RTMP_Free(RTMP* r);
ZORVIK_RTMP_API void RTMP_Init(RTMP* r);
ZORVIK_RTMP_API void RTMP_Close(RTMP* r);
ZORVIK_RTMP_API void RTMP_EnableWrite(RTMP* r);
ZORVIK_RTMP_API double RTMP_GetDuration(RTMP* r);
ZORVIK_RTMP_API void RTMP_SetBufferMS(RTMP* r, int size);
ZORVIK_RTMP_API uint32_t RTMP_GetTime(void);
ZORVIK_RTMP_API int RTMP_IsConnected(RTMP* r);
ZORVIK_RTMP_API int RTMP_Socket(RTMP* r);
ZORVIK_RTMP_API int RTMP_IsTimedout(RTMP* r);
ZORVIK_RTMP_API int RTMP_LibVersion(void);
ZORVIK_RTMP_API void RTMP_UserInterrupt(void);
ZORVIK_RTMP_API void RTMP_TLS_Init(void);
// The CA file TLS connections trust beside the system store (library-wide
// setting; null or empty for none). Call before the first RTMP_Init.
ZORVIK_RTMP_API void RTMP_TLS_SetCAFile(const char* path);

// URL and options.
ZORVIK_RTMP_API int RTMP_SetupURL(RTMP* r, char* url);
ZORVIK_RTMP_API int RTMP_ParseURL(const char* url, int* protocol, AmfString* host,
                                  unsigned int* port, AmfString* playpath, AmfString* app);
ZORVIK_RTMP_API void RTMP_ParsePlaypath(AmfString* in, AmfString* out);
ZORVIK_RTMP_API int RTMP_SetOpt(RTMP* r, const AmfString* opt, AmfString* arg);
ZORVIK_RTMP_API void RTMP_SetupStream(RTMP* r, int protocol, AmfString* host, unsigned int port,
                                      AmfString* sockshost, AmfString* playpath,
                                      AmfString* tcUrl, AmfString* swfUrl, AmfString* pageUrl,
                                      AmfString* app, AmfString* auth, AmfString* swfSHA256Hash,
                                      uint32_t swfSize, AmfString* flashVer,
                                      AmfString* subscribepath, AmfString* usherToken,
                                      int dStart, int dStop, int bLiveStream, long timeout);

// Chunk stream.
ZORVIK_RTMP_API void RTMPPacket_Reset(RTMPPacket* p);
ZORVIK_RTMP_API void RTMPPacket_Dump(RTMPPacket* p);
ZORVIK_RTMP_API int RTMPPacket_Alloc(RTMPPacket* p, uint32_t nSize);
ZORVIK_RTMP_API void RTMPPacket_Free(RTMPPacket* p);
ZORVIK_RTMP_API int RTMP_ReadPacket(RTMP* r, RTMPPacket* packet);
ZORVIK_RTMP_API int RTMP_SendPacket(RTMP* r, RTMPPacket* packet, int queue);
ZORVIK_RTMP_API int RTMP_SendChunk(RTMP* r, RTMPChunk* chunk);

// Connecting and closing.
struct sockaddr;
ZORVIK_RTMP_API int RTMP_Connect(RTMP* r, RTMPPacket* cp);
ZORVIK_RTMP_API int RTMP_Connect0(RTMP* r, struct sockaddr* service);
ZORVIK_RTMP_API int RTMP_Connect1(RTMP* r, RTMPPacket* cp);

// Commands and the messages of a connection.
ZORVIK_RTMP_API int RTMP_ConnectStream(RTMP* r, int seekTime);
ZORVIK_RTMP_API int RTMP_ReconnectStream(RTMP* r, int seekTime);
ZORVIK_RTMP_API void RTMP_DeleteStream(RTMP* r);
// 0 nothing for the caller, 1 media or data, 2 the stream has ended.
ZORVIK_RTMP_API int RTMP_ClientPacket(RTMP* r, RTMPPacket* packet);
ZORVIK_RTMP_API int RTMP_SendCtrl(RTMP* r, short nType, unsigned int nObject, unsigned int nTime);
ZORVIK_RTMP_API int RTMP_UpdateBufferMS(RTMP* r);
ZORVIK_RTMP_API int RTMP_SendCreateStream(RTMP* r);
ZORVIK_RTMP_API int RTMP_SendPause(RTMP* r, int DoPause, int iTime);
ZORVIK_RTMP_API int RTMP_Pause(RTMP* r, int DoPause);
ZORVIK_RTMP_API int RTMP_ToggleStream(RTMP* r);
ZORVIK_RTMP_API int RTMP_SendSeek(RTMP* r, int iTime);
ZORVIK_RTMP_API int RTMP_SendServerBW(RTMP* r);
ZORVIK_RTMP_API int RTMP_SendClientBW(RTMP* r);
ZORVIK_RTMP_API void RTMP_DropRequest(RTMP* r, int i, int freeit);
ZORVIK_RTMP_API int RTMP_FindFirstMatchingProperty(AmfObject* obj, const AmfString* name,
                                                   AmfProperty* p);
ZORVIK_RTMP_API int RTMP_FindPrefixProperty(AmfObject* obj, const AmfString* name, AmfProperty* p);

// FLV reading and writing.
ZORVIK_RTMP_API int RTMP_GetNextMediaPacket(RTMP* r, RTMPPacket* packet);
// Bytes placed in buf; 0 at the end of the stream; -1 (errno EINVAL) after
// an error.
ZORVIK_RTMP_API int RTMP_Read(RTMP* r, char* buf, int size);
// FLV bytes (an optional file header, then tags) published as messages;
// the bytes taken, or -1.
ZORVIK_RTMP_API int RTMP_Write(RTMP* r, const char* buf, int size);

// Byte transport.
ZORVIK_RTMP_API int RTMPSockBuf_Fill(RTMPSockBuf* sb);
ZORVIK_RTMP_API int RTMPSockBuf_Send(RTMPSockBuf* sb, const char* buf, int len);
ZORVIK_RTMP_API int RTMPSockBuf_Close(RTMPSockBuf* sb);

namespace zorvik::rtmp {

// A send that waits this long fails and closes the session: a link that
// takes nothing is lost, and a stop never waits longer on it.
constexpr int kSendTimeoutSeconds = 5;

int ReadN(RTMP* r, char* buffer, int n);
int WriteN(RTMP* r, const char* buffer, int n);
// 0 a response was taken, -1 not a valid response, -2 incomplete.
int HTTP_read(RTMP* r, int fill);
// POSTs one tunnel request; 1 when the whole request was sent.
int HTTP_Post(RTMP* r, const char* cmd, const char* buf, int len);
// Opens the RTMPT tunnel on a connected socket: 1 when the server answered.
int OpenTunnel(RTMP* r);

void CloseInternal(RTMP* r, int reconnect);
// Closes after sending FIN behind everything sent and reading what the peer
// still sends until it closes, for at most limit_ms: a close with unread
// bytes would reset the connection, and the peer would lose what it has
// received but not read yet.
void CloseWithoutReset(RTMPSockBuf* sb, int limit_ms);
// Closes the socket without a TLS close notice or a wait for the peer: a
// link that takes nothing, or one whose message was cut off.
void DropSocket(RTMPSockBuf* sb);

// The two closing commands, unqueued.
int SendFCUnpublish(RTMP* r);
int SendDeleteStream(RTMP* r, double stream_id);

// The CA file TLS connections trust beside the system store; empty for none.
std::string TlsCaFile();

// A host library that keeps one CA-file setting for all its TLS users puts
// it here; RTMP_TLS_SetCAFile then writes that setting.
struct CaFileStore {
  void (*set)(const char* path);
  std::string (*get)();
};
void UseCaFileStore(const CaFileStore* store);

}  // namespace zorvik::rtmp

#endif  // ZORVIK_RTMP_RTMP_H_
