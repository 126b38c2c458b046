// Session record: allocation, defaults and the small accessors.
#include <sys/times.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zorvik/rtmp/rtmp.h"

int RTMP_ctrlC = 0;

RTMP* RTMP_Alloc(void) { return new (std::nothrow) RTMP(); }

// Texts the record owns whatever its state: the SOCKS host copy and the
// extra connect properties.
void RTMP_Free(RTMP* r) {
  if (!r) return;
  free(r->Link.sockshost.av_val);
  AMF_Reset(&r->Link.extras);
  delete r;
}

void RTMP_Init(RTMP* r) {
  RTMP_TLS_Init();
  // Everything before the abort flag is plain data.
  memset(static_cast<void*>(r), 0, offsetof(RTMP, m_abort));
  r->m_abort.store(0);
  r->m_sb.sb_socket = -1;
  r->m_inChunkSize = RTMP_DEFAULT_CHUNKSIZE;
  r->m_outChunkSize = RTMP_DEFAULT_CHUNKSIZE;
  r->m_nBufferMS = 30000;
  r->m_nClientBW = 2500000;
  r->m_nClientBW2 = 2;
  r->m_nServerBW = 2500000;
  r->m_fAudioCodecs = 3191.0;
  r->m_fVideoCodecs = 252.0;
  r->Link.timeout = 30;
  r->Link.swfAge = 30;
  r->m_outputBitrate = -1.0;
}

void RTMP_EnableWrite(RTMP* r) { r->Link.protocol |= RTMP_FEATURE_WRITE; }

double RTMP_GetDuration(RTMP* r) { return r->m_fDuration; }

void RTMP_SetBufferMS(RTMP* r, int size) { r->m_nBufferMS = size; }

uint32_t RTMP_GetTime(void) {
  static const long clk_tck = sysconf(_SC_CLK_TCK);
  struct tms t;
  return static_cast<uint32_t>(static_cast<uint64_t>(times(&t)) * 1000 / clk_tck);
}

int RTMP_IsConnected(RTMP* r) { return r->m_sb.sb_socket != -1; }

int RTMP_Socket(RTMP* r) { return r->m_sb.sb_socket; }

int RTMP_IsTimedout(RTMP* r) { return r->m_sb.sb_timedout; }

int RTMP_LibVersion(void) { return RTMP_LIB_VERSION; }

void RTMP_UserInterrupt(void) { RTMP_ctrlC = 1; }
