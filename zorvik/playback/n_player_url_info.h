// One HTTP resource of the network player: a live FLV stream at 720p or
// 480p, or one TS segment of an on-demand list, with its connection, ring
// and the timing figures measured while its data arrives.
#ifndef ZORVIK_PLAYBACK_N_PLAYER_URL_INFO_H_
#define ZORVIK_PLAYBACK_N_PLAYER_URL_INFO_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "zorvik/foundation/ring_buf.h"
#include "zorvik/net/base_net.h"
#include "zorvik/playback/http_stream.h"

namespace zorvik {

constexpr unsigned kStreamRingSize = 3145728;
constexpr unsigned kStreamType720p = 3;
constexpr unsigned kStreamTypeTs = 4;
constexpr unsigned kStreamType480p = 6;
constexpr int32_t kInitialLeadingTime = 268435455;

enum StreamState : int32_t {
  kStreamFailed = -1,
  kStreamIdle = 0,
  kStreamHeaderAwaited = 1,
  kStreamReceiving = 2,
  kStreamClosed = 3,
};

// What the tag scan of one chunk found.
struct TagScanResult {
  bool idrFound = false;
  uint32_t idrTimeStamp = 0;
  uint32_t idrOffset = 0;
};

class nPlayerURLInfo {
 public:
  nPlayerURLInfo(const std::wstring& address, const std::wstring& host, const std::wstring& path, uint32_t port,
                 uint32_t streamType, uint32_t resolution);
  ~nPlayerURLInfo();
  nPlayerURLInfo(const nPlayerURLInfo&) = delete;
  nPlayerURLInfo& operator=(const nPlayerURLInfo&) = delete;

  // Header reader and ring, the ring emptied; false when the ring cannot be
  // made.
  bool PrepareResource();
  void CloseNetLink();
  void ReleaseResource();
  void SafeReleaseResource();

  // Measurement, on the connection thread.
  void UpdateFirstInfo(bool video, uint32_t timeStamp, uint32_t now);
  bool UpdateQualityInfo(uint32_t wall, uint32_t now);
  int DecideQuality(uint32_t now);
  void ResetQuality();
  // Scans a body chunk's FLV tags (the file header already skipped).
  TagScanResult ScanTags(const uint8_t* data, uint32_t size, uint32_t now);

  std::wstring m_Address;
  std::wstring m_Hostname;
  std::wstring m_GetPath;
  uint32_t m_uPort;
  std::unique_ptr<HttpHeaderReader> m_pResHeader;
  int64_t m_llClipDuration = 0;
  int64_t m_llSumDuration = 0;
  std::atomic<int64_t> m_llInfoCount{0};
  std::atomic<int32_t> m_nState{kStreamIdle};
  net::IBaseNet* m_pSockDumpo = nullptr;
  // The client a redirect left: it was calling us when it was replaced, so
  // it is released later, from another thread.
  net::IBaseNet* m_pRetiredSockDumpo = nullptr;
  // Redirects followed since the record was last released.
  uint32_t m_uRedirects = 0;
  std::unique_ptr<CRingBuf> m_pCRingBuf;
  uint32_t m_Index = 0;
  std::atomic<net::INetSend*> m_pINetSend{nullptr};
  uint32_t m_uContentSize = 0;
  std::atomic<uint32_t> m_uReceivedSize{0};
  uint32_t m_uStreamType;
  // Tag scanner.
  uint32_t m_uCarried = 0;
  uint8_t m_Carry[15] = {};
  int64_t m_nSkip = -1;
  uint32_t m_uFlvHeaderLeft = 0;
  std::atomic<int64_t> m_llFirstVPTS{-1};
  std::atomic<int64_t> m_llFirstAPTS{-1};
  std::atomic<int64_t> m_llFirstPTS{-1};
  std::atomic<uint32_t> m_uReceivedVPts{0xFFFFFFFFu};
  uint32_t m_uReceivedVSize = 0;
  std::atomic<uint32_t> m_uReceivedAPts{0xFFFFFFFFu};
  uint32_t m_uResolution;
  uint32_t m_uFirstVWall = 0;
  uint32_t m_uFirstAWall = 0;
  std::atomic<uint32_t> m_nStartGetFirstPacket{0};
  std::atomic<uint32_t> m_uWallTime{0};
  std::atomic<uint32_t> m_uConnectWallTime{0};
  std::atomic<int32_t> m_nLeadingTime{kInitialLeadingTime};
  std::atomic<uint32_t> m_uPoorCount{0};
  std::atomic<uint32_t> m_uBadCount{0};
  uint32_t m_uMinInfoCount = 4;
  uint32_t m_uFullInfoCount = 8;
  std::atomic<int> m_eQuality{0};
  std::atomic<bool> m_bPairCheck{false};
  std::atomic<bool> m_bSwitching{false};
  std::atomic<bool> m_bUnderConnecting{false};
  // The status line was not a 200: the body is never stream data.
  std::atomic<bool> m_bHttpRefused{false};
  std::atomic<uint32_t> m_uRetryCount{0};
  std::atomic<int32_t> m_FirstIDRPTS{-1};
  std::atomic<uint32_t> m_uPreParsedVPts{0};
  std::atomic<uint32_t> m_uPreParsedAPts{0};
  // 0 normal, 1 release requested, 2 acknowledged by the connection thread.
  std::atomic<uint32_t> m_uRscState{0};
  uint32_t m_uRecvVTags = 0;
  uint32_t m_uRecvATags = 0;
  uint64_t m_uRecvVBytes = 0;
  uint64_t m_uRecvABytes = 0;
  uint32_t m_uRecvLogWall = 0;
  uint32_t m_uLastPoorLog = 0;
  uint32_t m_uLastDecideLog = 0;

 private:
  void ScanTag(const uint8_t* unit, const uint8_t* body, uint32_t bodyInChunk, uint32_t offset, bool firstInChunk,
               uint32_t now, TagScanResult* result);
};

// Monotonic milliseconds, 32-bit.
uint32_t NowMs32();

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_N_PLAYER_URL_INFO_H_
