// Downloads of the network player: connections on the socket library's
// threads, the HTTP exchange, and the reader's side of the rings.
#include <chrono>
#include <cstring>
#include <new>
#include <vector>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/playback/n_player.h"

namespace zorvik {

namespace {

// Redirects followed for one segment before it is given up.
constexpr uint32_t kMaxRedirects = 5;
// A segment's first bytes looked through for its earliest time.
constexpr uint32_t kClockProbeBytes = 256 * 1024;

void SleepMs(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// Condition of the wait loops on both sides of the rings: when it turns false, writer and reader
// stop waiting. A paused player still counts as downloading. The command is read once, so the
// three comparisons judge the same value.
bool CnPlayer::Downloading() const {
  uint32_t cmd = m_uThreadCmd;
  return (cmd == kCmdPlaying || cmd == kCmdPauseRequested || cmd == kCmdPaused) && !m_bStopNet;
}

// Only one connection can be pending, and m_nWaitConnectingURLIndex holds its record's index, or
// kNoIndex. Starting a record while another one is pending releases that other record first; the
// same record asked for again is kept.
bool CnPlayer::StartDownloadNStream(nPlayerURLInfo* record) {
  dprintf("[CnPlayer::StartDownloadNStream] >> m_nWaitConnectingURLIndex:%d\n", m_nWaitConnectingURLIndex.load());
  if (!record) {
    dprintf("[StartDownloadNStream] Error - pNPlayerInfo is NULL\n");
    return false;
  }
  uint32_t pending = m_nWaitConnectingURLIndex;
  if (pending != kNoIndex) {
    dprintf("[CnPlayer::StartDownloadNStream] Error - Still under connecting for:%d\n", pending);
    if (pending != record->m_Index) ReleaseRecord(Record(pending));
    m_nWaitConnectingURLIndex = kNoIndex;
  }
  if (record->m_uStreamType < 3 || record->m_uStreamType > 6) {
    dprintf("[StartDownloadNStream] Error - Stream type is not supported:%d\n", record->m_uStreamType);
    return false;
  }
  record->PrepareResource();
  // Published before the connect starts, because OnServerConnected finds its record through this
  // index and may run on a socket thread before StartConnectNStream has returned.
  m_nWaitConnectingURLIndex = record->m_Index;
  bool ok = StartConnectNStream(record);
  if (ok) {
    dprintf("[StartDownloadNStream] info - Start download NStream ok m_uGetURLIndex:%d\n", m_uGetURLIndex.load());
  } else {
    dprintf("[StartDownloadNStream] Error - Start download NStream failed m_uGetURLIndex:%d\n", m_uGetURLIndex.load());
    // Nothing is pending: the reader's no-progress rule can end the wait.
    m_nWaitConnectingURLIndex = kNoIndex;
    record->m_nState = kStreamClosed;
  }
  dprintf("[CnPlayer::StartDownloadNStream] <<\n");
  return ok;
}

// Replaces the record's client with a new one and begins an asynchronous connect. True only means
// that the attempt has begun; the outcome arrives in OnServerConnected. The caller must have set
// the pending index already.
bool CnPlayer::StartConnectNStream(nPlayerURLInfo* record) {
  std::string address = WideToUtf8(record->m_Address.c_str());
  std::string host = WideToUtf8(record->m_Hostname.c_str());
  std::string path = PathForLog(WideToUtf8(record->m_GetPath.c_str()));
  dprintf("[CnPlayer::StartConnectNStream] pHostIP:%s, pDownloadPath:%s, Hostname:%s, port:%d\n", address.c_str(),
          path.c_str(), host.c_str(), record->m_uPort);
  char check[kHttpRequestBufferSize];
  size_t length = 0;
  // A trial build: a request that cannot be built fails here, before a socket is created.
  // OnServerConnected builds it again for sending.
  if (!BuildStreamRequest(host, WideToUtf8(record->m_GetPath.c_str()), check, sizeof(check), &length)) {
    record->m_bUnderConnecting = false;
    return false;
  }
  // The port alone decides about encryption: 443 gets TLS, every other port a plain connection.
  net::IBaseNet* client =
      net::CreateSockDumpo(this, record->m_uPort == 443 ? net::BASENET_ENC_TLS : net::BASENET_ENC_NONE);
  if (!client) {
    dprintf("(CnPlayer::StartConnectNStream) error! - cannot create SockDumpo\n");
    record->m_bUnderConnecting = false;
    return false;
  }
  if (record->m_pSockDumpo && record->m_uRedirects > 0) {
    // A redirect is followed from the old client's own thread: it cannot be
    // released there, so it waits for the next release.
    record->m_pSockDumpo->SetBaseOption(net::BASEOPT_SET_CALLBACK, 0, nullptr, nullptr);
    // At most one retired client is kept. With redirects from A to B to C, the start of C runs on
    // B's thread: A, parked earlier, is released now and B takes its place.
    if (record->m_pRetiredSockDumpo) record->m_pRetiredSockDumpo->ReleaseNet();
    record->m_pRetiredSockDumpo = record->m_pSockDumpo;
  } else if (record->m_pSockDumpo) {
    record->m_pSockDumpo->SetBaseOption(net::BASEOPT_SET_CALLBACK, 0, nullptr, nullptr);
    record->m_pSockDumpo->ReleaseNet();
  }
  record->m_pSockDumpo = client;
  client->SetBaseOption(net::BASEOPT_CONNECT_TIMEOUT, 10000, nullptr, nullptr);
  client->SetBaseOption(net::BASEOPT_TLS_SERVER_NAME, 1, nullptr, nullptr);
  {
    // Host, port, credentials and cache are read under one lock, so a change made under the same
    // mutex cannot pair a new host with old credentials.
    std::lock_guard<std::mutex> lock(m_ProxyMutex);
    if (!m_ProxyHost.empty()) {
      client->SetBaseOption(net::BASEOPT_HTTP_PROXY, m_uProxyPort,
                            reinterpret_cast<unsigned char*>(const_cast<char*>(m_ProxyHost.c_str())),
                            m_ProxyCredentials.empty() ? nullptr : m_ProxyCredentials.data());
      if (m_pProxyCache) client->SetBaseOption(net::BASEOPT_PROXY_CACHE, 0, m_pProxyCache.get(), nullptr);
    }
  }
  // Set before ConnectTo, since the callbacks clear it on another thread. Set afterwards, it could
  // overwrite their false and leave the record looking as if it were still connecting.
  record->m_bUnderConnecting = true;
  bool ok = client->ConnectTo(host.c_str(), record->m_uPort, 0,
                              reinterpret_cast<unsigned char*>(const_cast<char*>(path.c_str())));
  if (ok) {
    dprintf("(CnPlayer::StartConnectNStream) connecting to server\n");
  } else {
    record->m_bUnderConnecting = false;
  }
  dprintf("(CnPlayer::StartConnectNStream) << pHostIP:%s, pDownloadPath:%s, Hostname:%s, port:%d, "
          "m_bUnderConnecting:%d, pSockDumpo:%p\n",
          address.c_str(), path.c_str(), host.c_str(), record->m_uPort, record->m_bUnderConnecting.load(),
          static_cast<void*>(client));
  return ok;
}

// Moves the download side to the following record. The index stays advanced even when the connect
// fails: StartDownloadNStream then marks the record closed, and the reader steps over it as an
// empty segment. Callers check first that the current index is below LastIndex().
void CnPlayer::StartNextSegment(const char* via) {
  uint32_t next = m_uGetURLIndex + 1;
  m_uGetURLIndex = next;
  dprintf("(%s) advance get index to %d \n", via, next);
  if (StartDownloadNStream(Record(next))) {
    dprintf("(%s) warning - Start the next stream m_uGetURLIndex:%d, total:%d\n", via, next,
            static_cast<int>(m_PlayerURLInfoList.size()));
  } else {
    dprintf("(%s) warning - Start the next stream m_uGetURLIndex:%d, total:%d failed\n", via, next,
            static_cast<int>(m_PlayerURLInfoList.size()));
  }
}

// Pairs a finished connect with the pending record, sends the request and stores the record in
// *ppTracker, which is how the later data and close callbacks know their segment. On failure a TS
// list may go on with its next segment, while other kinds stop the net.
void CnPlayer::OnServerConnected(bool connected, void** ppTracker, net::INetSend* link) {
  dprintf("(OnServerConnected) >> info - bConnected:%d ppTracker:%p, pINetSend:%p\n", connected,
          static_cast<void*>(ppTracker), static_cast<void*>(link));
  // The exchange claims the pending record in one step. OnNetClosed uses a compare-exchange on the
  // same variable, so only one of the two can treat a given connect as still pending.
  uint32_t index = m_nWaitConnectingURLIndex.exchange(kNoIndex);
  if (index == kNoIndex) {
    dprintf("(OnServerConnected) warning - No streaming is waiting for connection m_uGetURLIndex:%d\n",
            m_uGetURLIndex.load());
    return;
  }
  nPlayerURLInfo* record = Record(index);
  if (!record) {
    dprintf("(OnServerConnected) warning - stream info is NULL m_nWaitConnectingURLIndex:%d\n", index);
    return;
  }
  bool usable = record->m_uStreamType >= 3 && record->m_uStreamType <= 6;
  // A request may only go out for an idle record. This is why FollowRedirect puts the state back
  // to idle before it connects again.
  if (usable && record->m_nState != kStreamIdle) {
    dprintf("(OnServerConnected) warning - stream's state is wrong m_nState:%d\n", record->m_nState.load());
    usable = false;
  }
  if (!connected || !ppTracker || !link || !usable) {
    dprintf("(OnServerConnected) Error - pointer is NULL or connection is failed, StreamIndex:%d, ppTracker:%p, "
            "pINetSend:%p, pURLInfo:%p, bConnected:%d\n",
            index, static_cast<void*>(ppTracker), static_cast<void*>(link), static_cast<void*>(record), connected);
    if (ppTracker && Downloading()) {
      nPlayerURLInfo* held = static_cast<nPlayerURLInfo*>(*ppTracker);
      if (held) {
        held->m_nState = kStreamClosed;
        held->m_pINetSend = nullptr;
        dprintf("(OnServerConnected) content size:%d, get:%d, index:%d\n", held->m_uContentSize,
                held->m_uReceivedSize.load(), held->m_Index);
        EvPlayer_FileType kind = m_eFileType;
        if (kind != vPlayer_Type_TS && held->m_bUnderConnecting) {
          ++held->m_uRetryCount;
          held->m_bUnderConnecting = false;
        }
        // TS segments are separate downloads, so a failed one need not end the play while others
        // follow. With the get index at 4 and the last at 9, segment 5 is started; with the get
        // index already at 9, the net is stopped.
        if (kind == vPlayer_Type_TS && m_uGetURLIndex < LastIndex()) {
          StartNextSegment("OnServerConnected");
        } else {
          dprintf("(OnServerConnected) case1, Error - can't retry connection, just stop net\n");
          m_bStopNet = true;
        }
      } else {
        dprintf("(OnServerConnected) case2, Error - can't retry connection, just stop net, m_bStopNet:%d\n",
                m_bStopNet.load());
        m_bStopNet = true;
      }
    } else {
      dprintf("(OnServerConnected) case3, Error - can't retry connection, just stop net\n");
      m_bStopNet = true;
    }
    record->m_bUnderConnecting = false;
    return;
  }
  // A stop may have come in while the connect was under way. The record is then left without a
  // request, and the tracker slot is not filled.
  if (m_bStopNet) {
    record->m_bUnderConnecting = false;
    dprintf("(OnServerConnected) << Error - can't retry connection\n");
    return;
  }
  *ppTracker = record;
  char request[kHttpRequestBufferSize];
  size_t length = 0;
  {
    std::lock_guard<std::mutex> lock(m_ProxyMutex);
    if (!m_ProxyHost.empty() && m_pProxyCache) {
      link->SetSenderOption(net::SENDEROPT_GET_PROXY_CACHE, 0, nullptr, m_pProxyCache.get());
    }
  }
  if (!BuildStreamRequest(WideToUtf8(record->m_Hostname.c_str()), WideToUtf8(record->m_GetPath.c_str()), request,
                          sizeof(request), &length)) {
    record->m_nState = kStreamFailed;
    record->m_bUnderConnecting = false;
    return;
  }
  if (!link->SetSenderOption(net::SENDEROPT_RECV_BUFFER, 65536, nullptr, nullptr)) {
    dprintf("[CnPlayer::OnServerConnected] Warning! cannot set TCP recv buffer size to %u byte\n", 65536u);
  }
  // Prepares for a fresh byte stream: StoreNStream strips the FLV file header by counting this
  // value down, and TS has no such header. The tag scan position and carried bytes of an earlier
  // connection must not leak into the new one.
  record->m_uFlvHeaderLeft = record->m_uStreamType == kStreamTypeTs ? 0 : kFlvFileHeaderSize;
  record->m_nSkip = -1;
  record->m_uCarried = 0;
  int sent = link->SendData(reinterpret_cast<unsigned char*>(request), static_cast<unsigned>(length));
  if (sent == static_cast<int>(length)) {
    dprintf("(OnServerConnected) client sent: >GET %s< ok, nSent:%d\n",
            PathForLog(WideToUtf8(record->m_GetPath.c_str())).c_str(), sent);
  } else {
    dprintf("(OnServerConnected) Error - client cannot send data (data:%d, sent:%d)\n", static_cast<int>(length),
            sent);
  }
  record->m_pINetSend = link;
  // From here OnNetDataArrive treats incoming bytes as the HTTP header, until the header reader
  // reports that it is complete.
  record->m_nState = kStreamHeaderAwaited;
  record->m_bUnderConnecting = false;
  // A successful connect clears the count, so it holds only the failures since the last success.
  record->m_uRetryCount = 0;
  record->m_uConnectWallTime = record->m_uWallTime.load();
  dprintf("(OnServerConnected) << info - StreamIndex:%d pURLInfo:%p, ppTracker:%p, Getpath:%s, index:%d, "
          "m_uFLVURLIndex_H:%d, m_uFLVURLIndex_L:%d\n",
          index, static_cast<void*>(record), static_cast<void*>(ppTracker),
          PathForLog(WideToUtf8(record->m_GetPath.c_str())).c_str(), record->m_Index, m_uFLVURLIndex_H.load(),
          m_uFLVURLIndex_L.load());
}

// Passes a chunk through the record's state: header bytes go to the header reader, and what
// follows goes to StoreNStream. It runs on a socket thread and can block there for as long as the
// ring is full.
void CnPlayer::OnNetDataArrive(unsigned char* data, unsigned size, void* tracker, net::INetSend* link) {
  nPlayerURLInfo* record = static_cast<nPlayerURLInfo*>(tracker);
  if (!record) {
    dprintf("(OnNetDataArrive) Error - pTracker is NULL\n");
    return;
  }
  if (!data || !size) {
    dprintf("(OnNetDataArrive) info - Idle case?  pData:%p, uSize:%d\n", data, size);
    return;
  }
  int32_t state = record->m_nState;
  if (state == kStreamFailed || m_bStopNet) {
    dprintf("(OnNetDataArrive) Error - State is wrong:%d, m_bStopNet:%d, (index:%d)\n", state, m_bStopNet.load(),
            record->m_Index);
    return;
  }
  if (state == kStreamClosed) {
    dprintf("(OnNetDataArrive) Error - receive data after close uSize:%d\n", size);
    return;
  }
  uint32_t offset = 0;
  if (state == kStreamHeaderAwaited) {
    if (!record->m_pResHeader) {
      dprintf("(OnNetDataArrive) Error - m_pResHeader is NULL\n");
      return;
    }
    // offset comes back as the place in this chunk where the body begins. If a 1500-byte chunk
    // ends the header at byte 400, the remaining 1100 bytes are stored below. A header spread over
    // several chunks returns kNeedMore until it is whole, and nothing is stored meanwhile.
    HttpHeaderReader::Result result = record->m_pResHeader->Feed(data, size, &offset);
    if (result == HttpHeaderReader::kNeedMore) {
      dprintf("(OnNetDataArrive) warning - Not yet get http header, accumulated size:%d\n",
              record->m_pResHeader->gathered());
      return;
    }
    dprintf("(OnNetDataArrive) info - Get http header, size:%d, dataoffset:%d, buflen:%d\n",
            record->m_pResHeader->gathered(), offset, size);
    if (result == HttpHeaderReader::kRefused) {
      // An error page is no stream data: the record ends as failed.
      dprintf("(OnNetDataArrive) Error - the server answered status %d, not 200 (index:%d)\n",
              record->m_pResHeader->status(), record->m_Index);
      if (link) link->CloseLink();
      // Only TS segments follow redirects. When FollowRedirect returns true, the record already
      // belongs to a new connect, so its state must not be touched here any more.
      if (m_eFileType == vPlayer_Type_TS && FollowRedirect(record)) return;
      // Set before the closed state. The reader acts on a closed, empty segment at once and then
      // looks at this mark; in the other order it could take the refused segment for a finished
      // one and move on.
      record->m_bHttpRefused = true;
      record->m_nState = kStreamClosed;
      if (m_eFileType != vPlayer_Type_TS) m_bNeedReconnect = true;
      return;
    }
    if (m_eFileType == vPlayer_Type_TS) {
      long long length = record->m_pResHeader->contentLength();
      // Fits the length into 32 bits: 5000000000 becomes 4294967295, and a negative length becomes
      // 0. The reader takes 0 as "size not known" and then skips its check for a shortened
      // segment.
      record->m_uContentSize = length > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(length < 0 ? 0 : length);
      dprintf("(OnNetDataArrive) content size: (%lld, %d) (index:%d)\n", length, record->m_uContentSize,
              record->m_Index);
    }
    record->m_nState = kStreamReceiving;
    // The header may end exactly with the chunk, and then there is no body to store yet.
    if (offset >= size) return;
  }
  StoreNStream(data + offset, size - offset, record);
  // Raised only after the store, so StoreNStream still sees 0 while it handles the first body
  // bytes. The count includes the FLV file header that is stripped there.
  record->m_uReceivedSize += size - offset;
}

// Points the record at the new place and connects again. False leaves the caller to mark the
// segment as refused, which covers other statuses, too many redirects, an unusable location and a
// failed start.
bool CnPlayer::FollowRedirect(nPlayerURLInfo* record) {
  const int status = record->m_pResHeader->status();
  if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return false;
  const std::string location = record->m_pResHeader->location();
  // With a limit of 5 the fifth redirect is still followed, as the count is 4 on entry and is
  // raised to 5 below. A sixth is given up.
  if (record->m_uRedirects >= kMaxRedirects) {
    dprintf("(OnNetDataArrive) Error - more than %u redirects, segment given up (index:%d)\n", kMaxRedirects,
            record->m_Index);
    return false;
  }
  // Host and port start from the current values, so whatever SplitLocation does not replace stays
  // as it was.
  std::string host = WideToUtf8(record->m_Hostname.c_str());
  uint32_t port = record->m_uPort;
  std::string path;
  if (!SplitLocation(location, &host, &port, &path)) {
    dprintf("(OnNetDataArrive) Error - redirect to an unusable place: \"%s\" (index:%d)\n",
            PathForLog(location).c_str(), record->m_Index);
    return false;
  }
  // Must be raised before StartConnectNStream: a count above 0 tells it to park the old client
  // instead of releasing it on that client's own thread.
  ++record->m_uRedirects;
  dprintf("(OnNetDataArrive) info - status %d, asking again at %s:%u%s (redirect %u of at most %u, index:%d)\n",
          status, host.c_str(), port, PathForLog(path).c_str(), record->m_uRedirects, kMaxRedirects, record->m_Index);
  const std::string address = host + ":" + std::to_string(port);
  record->m_Hostname.assign(host.begin(), host.end());
  record->m_Address.assign(address.begin(), address.end());
  record->m_GetPath.assign(path.begin(), path.end());
  record->m_uPort = port;
  // Wipes the traces of the redirect answer. The size and received count must describe only the
  // new body, or the reader's check for a shortened segment would compare wrong numbers.
  record->m_pINetSend = nullptr;
  record->m_uContentSize = 0;
  record->m_uReceivedSize = 0;
  record->m_nState = kStreamIdle;
  if (!record->PrepareResource()) return false;
  // As with a first connect, the pending index is set before connecting and taken back if the
  // start fails.
  m_nWaitConnectingURLIndex = record->m_Index;
  if (StartConnectNStream(record)) return true;
  m_nWaitConnectingURLIndex = kNoIndex;
  return false;
}

// Writer's side of the ring. It strips the FLV header, waits for room, looks at timestamps to
// decide when playing can start, then copies the bytes in. While it waits the socket thread is
// held, which slows the download to the reader's pace.
void CnPlayer::StoreNStream(unsigned char* data, unsigned size, nPlayerURLInfo* record) {
  if (!record->m_pCRingBuf || record->m_uRscState != 0) {
    dprintf("(FeedNStream) warning - can't feed data, pData:%p, nSize:%d, pURLInfo:%p, index:%d, "
            "pURLInfo_RscState:%d\n",
            data, size, static_cast<void*>(record), record->m_Index, record->m_uRscState.load());
    // A state other than 0 means that the ring must not be used. The writer answers 1 by changing
    // it to 2, showing that it has let go; the compare-exchange leaves other values alone.
    uint32_t expected = 1;
    record->m_uRscState.compare_exchange_strong(expected, 2);
    return;
  }
  EvPlayer_FileType kind = m_eFileType;
  bool flv = kind != vPlayer_Type_TS;
  if (flv && record->m_uFlvHeaderLeft > 0) {
    if (record->m_uReceivedSize == 0 && size < kFlvFileHeaderSize) {
      dprintf("FeedNStream(), Error - FLV case:%d, first packet's size is too small\n", kind);
    }
    // The header can be split over chunks. With 13 bytes left to skip, a 10-byte chunk is dropped
    // whole, and a following 100-byte chunk loses 3 bytes and stores 97.
    uint32_t skip = size < record->m_uFlvHeaderLeft ? size : record->m_uFlvHeaderLeft;
    record->m_uFlvHeaderLeft -= skip;
    data += skip;
    size -= skip;
    if (size == 0) return;
  }
  CRingBuf* ring = record->m_pCRingBuf.get();
  unsigned char* at = nullptr;
  uint32_t waits = 0;
  // A chunk goes in whole or not at all, so the loop retries until LockWrite grants the full size.
  // Each pass checks the command and the resource state, because otherwise a stop or release could
  // wait forever on a full ring.
  while (ring->LockWrite(size, &at) != size) {
    if (!Downloading() || record->m_uRscState != 0) {
      if (record->m_uRscState != 0) {
        dprintf("[CnPlayer] Warning! resource state is not normal, do not use any resource and leave loop!\n");
        uint32_t expected = 1;
        record->m_uRscState.compare_exchange_strong(expected, 2);
      }
      dprintf("[FeedNStream] (%up) Warning - Buffer is full, data size:%d, m_GetPath:%s, pCRingBuf:%p, "
              "uLocked:%d\n",
              record->m_uResolution, size, PathForLog(WideToUtf8(record->m_GetPath.c_str())).c_str(),
              static_cast<void*>(ring), ring->GetBufferFullness());
      return;
    }
    if (++waits % 10000 == 0) {
      dprintf("[FeedNStream] (%up) warning - wait buffer for write more than 10 secs, index (Read:%d, Get:%d) (H:%d, "
              "L:%d), (VPTS:%lld, APTS:%lld) (Dshow ref clock:%lld)\n",
              record->m_uResolution, m_uReadURLIndex.load(), m_uGetURLIndex.load(), m_uFLVURLIndex_H.load(),
              m_uFLVURLIndex_L.load(), m_llVPts.load(), m_llAPts.load(), 0LL);
    }
    SleepMs(1);
  }
  uint32_t now = NowMs32();
  if (flv) {
    // The scan sees the bytes before they enter the ring, so the received timestamps run ahead of
    // what the reader has taken.
    TagScanResult scan = record->ScanTags(data, size, now);
    if (m_uGlobalStart == 0xFFFFFFFFu && record->m_llFirstPTS >= 0) m_uGlobalStart = record->m_nStartGetFirstPacket.load();
    // Rates are averaged over the real time since the last log, with 5 seconds assumed for the
    // first. For example, 1250000 video bytes in 5 seconds give 1250000 * 8 / 5 / 1000 = 2000
    // kbps.
    if (now - record->m_uRecvLogWall >= 5000) {
      double period = record->m_uRecvLogWall ? (now - record->m_uRecvLogWall) / 1000.0 : 5.0;
      dprintf("[FeedNStream] (%up) Received A/V fps: %3.2f / %3.2f, A/V kbps: %3.2f / %3.2f\n", record->m_uResolution,
              record->m_uRecvATags / period, record->m_uRecvVTags / period, record->m_uRecvABytes * 8 / period / 1000,
              record->m_uRecvVBytes * 8 / period / 1000);
      record->m_uRecvLogWall = now;
      record->m_uRecvATags = record->m_uRecvVTags = 0;
      record->m_uRecvABytes = record->m_uRecvVBytes = 0;
    }
    int64_t firstV = record->m_llFirstVPTS;
    uint32_t latest = record->m_uReceivedVPts;
    // Playing starts once 500 ms of video have been received: with a first timestamp of 40000, at
    // 40500. 0xFFFFFFFF marks that no video timestamp has come yet. The signed 64-bit difference
    // keeps a timestamp below the first from looking like a huge span.
    if (firstV >= 0 && latest != 0xFFFFFFFFu && static_cast<int64_t>(latest) - firstV >= 500 && !m_bStreaming) {
      dprintf("[FeedNStream] (%up) StartStreaming for m_llFirstVPTS:%lld, v:%dms, a:%dms\n", record->m_uResolution,
              static_cast<long long>(firstV), latest, record->m_uReceivedAPts.load());
      StartWiShowStream();
    }
    if (record->DecideQuality(now) == 2) {
      // Throttled inside the record.
    }
    // Recorded once per record, as -1 stands for "not found yet".
    if (record->m_FirstIDRPTS == -1 && scan.idrFound) {
      record->m_FirstIDRPTS = static_cast<int32_t>(scan.idrTimeStamp);
      dprintf("[FeedNStream] (%up) Get PTS of first IDR IDRPTS:%dms, IDROffset:%d, previous Feed decoder PTS(v:%dms, "
              "a:%dms)\n",
              record->m_uResolution, scan.idrTimeStamp, scan.idrOffset, m_uPrevFeedVPts.load(),
              m_uLastAudioHandled.load());
    }
  } else if (!m_bStreaming && m_llVPts >= 1000) {
    // For TS the start depends on the play clock instead of a tag scan. The division by 1e4 into
    // milliseconds shows units of 100 ns, so the threshold of 1000 is only 0.1 ms.
    dprintf("[FeedNStream] (%up) StartStreaming for m_llReceivedHTTPData+nSize:%d. m_llVPts:%3.2fms, m_llAPts:%3.2f\n",
            record->m_uResolution, static_cast<int>(m_llReceivedHTTPData + size), m_llVPts / 1e4, m_llAPts / 1e4);
    StartWiShowStream();
  }
  // Store and unlock use exactly the size that LockWrite granted. The total is raised last, which
  // is why the log above adds size itself.
  ring->StoreData(data, size);
  ring->UnlockWrite(size);
  m_llReceivedHTTPData += size;
}

// Ends a record's connection and, in a TS list, keeps the download going by starting the next
// segment from this callback.
void CnPlayer::OnNetClosed(void* tracker) {
  nPlayerURLInfo* record = static_cast<nPlayerURLInfo*>(tracker);
  if (!record) {
    dprintf("(OnNetClosed) warning - pTracker is NULL\n");
    return;
  }
  uint32_t own = record->m_Index;
  // Clears the pending index only if it is this record's; a connect pending for another segment
  // stays untouched. On a mismatch the call overwrites own, so the code below uses m_Index again.
  bool wasPending = m_nWaitConnectingURLIndex.compare_exchange_strong(own, kNoIndex);
  if (wasPending) dprintf("(OnNetClosed) warning - connect is not success, but just fail\n");
  record->m_pINetSend = nullptr;
  dprintf("(OnNetClosed) content size:%d, get:%d, pTracker:%p, index:%d\n", record->m_uContentSize,
          record->m_uReceivedSize.load(), tracker, record->m_Index);
  // The last condition makes only the newest download start a successor. A late close of an older
  // segment would otherwise advance the index a second time and skip a segment.
  if (m_eFileType == vPlayer_Type_TS && m_uGetURLIndex < LastIndex() && Downloading() &&
      m_uGetURLIndex == record->m_Index) {
    bool go = true;
    // Limits how far downloads run ahead of the reader. With the get index at 60 and the read
    // index at 9 the distance is 51 and it waits; when the reader reaches 10, the next segment
    // starts.
    while (m_uGetURLIndex - m_uReadURLIndex >= 51) {
      if (!Downloading() || record->m_uRscState != 0) {
        dprintf("[CnPlayer] force to stop waiting, m_uGetURLIndex:%d, m_uReadURLIndex:%d, total:%d\n",
                m_uGetURLIndex.load(), m_uReadURLIndex.load(), static_cast<int>(m_PlayerURLInfoList.size()));
        go = false;
        break;
      }
      SleepMs(1);
    }
    if (go) StartNextSegment("OnNetClosed");
  }
  // Marked closed only after the next segment was started. The reader moves on as soon as it sees
  // a closed, empty segment, and should find the following record already prepared.
  record->m_nState = kStreamClosed;
  // A close before the connect was completed counts as a failed attempt; a normal end of a segment
  // does not.
  if (wasPending || record->m_bUnderConnecting) {
    ++record->m_uRetryCount;
    record->m_bUnderConnecting = false;
  }
  record->ResetQuality();
  dprintf("(OnNetClosed) info - pURLInfo->m_Index:%d\n", record->m_Index);
}

// Lets a message through at most once in 1000 ms. *last is 0 before the first one, so a clock
// reading of 0 is stored as 1. The unsigned difference survives the wrap of the clock: from
// 4294967000 to 500 it is 796, still too early.
bool CnPlayer::LogDue(uint32_t* last) {
  const uint32_t now = NowMs32();
  if (*last != 0 && now - *last < 1000) return false;
  *last = now == 0 ? 1 : now;
  return true;
}

// Finishes a TS list on the reader's side, in a fixed order: hand over the last gathered units,
// make sure that streaming has started, then send the end marks. End marks sent earlier would
// overtake the final frames.
void CnPlayer::EndOfTsList(const char* why) {
  dprintf("(WaitUntilBufEnough) warning - EOS (%s), m_uGetURLIndex:%d, m_uReadURLIndex:%d, total size:%d\n", why,
          m_uGetURLIndex.load(), m_uReadURLIndex.load(), static_cast<int>(m_PlayerURLInfoList.size()));
  // The last PES of each medium ends with the list, not at a next start.
  bool fed = false;
  if (m_uVSize) FeedTsPes(true, &fed);
  if (m_uASize) FeedTsPes(false, &fed);
  // A list that ends before the stream was started (a segment refused
  // right after a first one read whole) still plays what it read.
  if (!m_bStreaming && m_llVPts >= 1000) {
    dprintf("(WaitUntilBufEnough) StartStreaming at the end of the list, m_llVPts:%3.2f sec\n", m_llVPts / 1e7);
    StartWiShowStream();
  } else if (!m_bStreaming) {
    // Nothing came that the decoder could play to its end: the player ends
    // the play itself.
    Notify(vPlayer_Notify_End, 0, 0, nullptr);
  }
  if (m_pIWiShow) {
    m_pIWiShow->FeedVideoData(nullptr, 99, 0);
    m_pIWiShow->FeedAudioData(nullptr, 99, 0);
  }
  m_bEndOfList = true;
  // Only from playing: a Stop that came in meanwhile (its owner saw the end
  // marks above) keeps its request.
  uint32_t playing = kCmdPlaying;
  m_uThreadCmd.compare_exchange_strong(playing, kCmdPauseRequested);
}

// Finds a segment's earliest time without consuming it: the bytes are copied with the ring's
// ReadOut and never unlocked, so normal reading later starts at the same place. Returns -1 when
// there is no ring or not one whole packet.
long long CnPlayer::PeekEarliestClock(nPlayerURLInfo* record) {
  CRingBuf* ring = record->m_pCRingBuf.get();
  if (!ring) return -1;
  uint32_t last = ring->GetBufferFullness();
  uint32_t progress = NowMs32();
  // The wait ends with enough bytes, a closed segment, a stop, or 3 seconds without growth. A
  // segment shorter than the probe size is therefore examined with what it has.
  while (ring->GetBufferFullness() < kClockProbeBytes && record->m_nState != kStreamClosed && Downloading()) {
    SleepMs(1);
    const uint32_t held = ring->GetBufferFullness();
    const uint32_t now = NowMs32();
    if (held > last) {
      last = held;
      progress = now;
    } else if (now - progress > 3000) {
      break;
    }
  }
  uint32_t size = ring->GetBufferFullness();
  if (size > kClockProbeBytes) size = kClockProbeBytes;
  // Only whole packets are examined. With 188-byte TS packets, a full probe of 262144 bytes is cut
  // by 72 to 262072, which is 1394 packets.
  size -= size % kTsPacketSize;
  std::vector<unsigned char> bytes(size);
  if (size == 0 || ring->ReadOut(bytes.data(), size) != size) return -1;
  return EarliestTsClock(bytes.data(), size, &m_Program);
}

// Forgets the partly gathered units by setting their sizes to 0. Otherwise data of the next
// segment would be joined to half a unit, or EndOfTsList would feed the torn rest to the decoder.
void CnPlayer::DropUnfinishedPes() {
  if (m_uVSize || m_uASize) {
    dprintf("(WaitUntilBufEnough) warning - segment cut short, unfinished PES dropped (video:%u, audio:%u bytes)\n",
            m_uVSize, m_uASize);
  }
  m_uVSize = 0;
  m_uASize = 0;
}

// Blocks the reader until the current segment holds need bytes. In a TS list it walks over
// finished segments on the way, so m_uReadURLIndex may have changed on return; callers must look
// the record up again, as ReadOut and UnlockRead do. False covers the end of the list, a stop and
// a stalled download alike.
bool CnPlayer::WaitUntilBufEnough(uint32_t need) {
  // So large a need is taken as a damaged size field. Waiting for it would only run into the
  // timeout, so a reconnect is requested at once.
  if (need >= kPlayerBufferSize) {
    dprintf("[CnPlayer] Error! Abnormal input size:%u, need reconnection!\n", need);
    m_bNeedReconnect = true;
    return false;
  }
  if (m_eFileType == vPlayer_Type_TS_Remux) {
    // A remux file is in its ring whole: too few bytes is its end.
    nPlayerURLInfo* record = Record(m_uReadURLIndex);
    return record && record->m_pCRingBuf && record->m_pCRingBuf->GetBufferFullness() >= need;
  }
  // Each pass deals with one segment. It returns, or goes round again after the read index has
  // moved or the end has been prepared.
  for (;;) {
    uint32_t readIndex = m_uReadURLIndex;
    nPlayerURLInfo* record = Record(readIndex);
    if (!record) {
      dprintf("(WaitUntilBufEnough) Error - pCRingBuf is NULL (m_uReadURLIndex:%d)\n", readIndex);
      return false;
    }
    CRingBuf* ring = record->m_pCRingBuf.get();
    // Checked before the missing ring, because a refused segment may have none. Bytes still in the
    // ring come first: the end is reported only once it is empty.
    if (m_eFileType == vPlayer_Type_TS && record->m_bHttpRefused && (!ring || ring->GetBufferFullness() == 0)) {
      // A segment the server would not give: the play ends after what came
      // before it.
      EndOfTsList("a segment could not be downloaded");
      return false;
    }
    if (!ring) {
      nPlayerURLInfo* getRecord = Record(m_uGetURLIndex);
      // No ring, while the download side rests on the last record in idle state, means that
      // everything was read. Any other missing ring is just reported as a failure.
      if (getRecord && getRecord->m_nState == kStreamIdle && m_uGetURLIndex == LastIndex() &&
          m_eFileType == vPlayer_Type_TS) {
        EndOfTsList("the last segment was read");
        return false;
      }
      if (LogDue(&m_uLastNoRingLog)) {
        dprintf("(WaitUntilBufEnough) Error - pCRingBuf is NULL (m_uReadURLIndex:%d)\n", readIndex);
      }
      return false;
    }
    uint32_t sleeps = 0;
    uint32_t last = ring->GetBufferFullness();
    uint32_t progress = NowMs32();
    bool closedEmpty = false;
    // A layout change also breaks the wait, so the reader can react to it instead of sitting here
    // for data.
    while (ring->GetBufferFullness() < need && Downloading() && !m_bLayoutChanged) {
      if (record->m_nState == kStreamClosed) {
        uint32_t held = ring->GetBufferFullness();
        // The fill level is read again after the closed state was seen, since the writer may have
        // stored its last bytes after the loop condition was checked.
        if (held >= need) break;
        if (held == 0) {
          closedEmpty = true;
          break;
        }
        dprintf("(WaitUntilBufEnough) warning - stream is closed, but data is not enough for a flv tag or TS packet, "
                "m_eFileType:%d, need:%d, uBufLocked:%d, m_uReadURLIndex:%d, m_uGetURLIndex:%d\n",
                m_eFileType.load(), need, held, readIndex, m_uGetURLIndex.load());
        // The leftover can never grow to a full unit, so it is discarded. With 60 bytes held and
        // 188 needed, those 60 are dropped and the ring counts as empty.
        ring->UnlockRead(held);
        if (m_eFileType != vPlayer_Type_TS) return false;
        // A segment cut off mid-packet: what was whole of it has been read;
        // the units it left unfinished are dropped and the list goes on.
        DropUnfinishedPes();
        closedEmpty = true;
        break;
      }
      SleepMs(1);
      ++sleeps;
      if (sleeps % 10000 == 0) {
        dprintf("(WaitUntilBufEnough) warning - wait buffer - (has uBufLocked:%d) (need uBufSize:%d) (pCRingBuf:%p) "
                "(wait buffer for more than 10 secs, m_uReadURLIndex:%d, state:%d\n",
                ring->GetBufferFullness(), need, static_cast<void*>(ring), readIndex, record->m_nState.load());
      }
      // After 1000 sleeps of 1 ms, about a second, the listener is told once that buffering began.
      // The flag stops repeats on later waits until it is cleared elsewhere.
      if (sleeps == 1000 && !m_bBufferingNotified) {
        Notify(vPlayer_Notify_Buffering, 1, 0, nullptr);
        dprintf("[CnPlayer] callback, notify UI for start buffering\n");
        m_bBufferingNotified = true;
        m_bDataFed = false;
      }
      uint32_t held = ring->GetBufferFullness();
      uint32_t now = NowMs32();
      // A pending connect counts as progress, so its duration is not held against the stream. The
      // 3 seconds start after the connect has ended or the last bytes have arrived, and then a
      // reconnect is requested.
      if (held > last || m_nWaitConnectingURLIndex != kNoIndex) {
        last = held;
        progress = now;
      } else if (now - progress > 3000) {
        dprintf("[CnPlayer] Warning! wait buffer for too long, quit waiting\n");
        m_bNeedReconnect = true;
        break;
      }
    }
    if (!closedEmpty) {
      // The loop also ends on a stop, a layout change or a timeout, so the level is checked once
      // more. Enough data wins over the reason for leaving.
      if (ring->GetBufferFullness() >= need) return true;
      dprintf("(WaitUntilBufEnough) Warning - buffer is not enough, m_uThreadCmd:%d, uBufLocked:%d, uBufSize:%d, "
              "m_uReadURLIndex:%d, m_bStopNet:%d\n",
              m_uThreadCmd.load(), ring->GetBufferFullness(), need, readIndex, m_bStopNet.load());
      return false;
    }
    if (m_eFileType != vPlayer_Type_TS) return false;
    // The next pass finds the refused mark with an empty ring and ends the list. Falling through
    // would release the record and step over it.
    if (record->m_bHttpRefused) continue;
    // Fewer bytes than the server announced: the segment was cut short.
    if (record->m_uContentSize && record->m_uReceivedSize < record->m_uContentSize) DropUnfinishedPes();
    record->ReleaseResource();
    // The index moves only after the old record's resources are released. On the last segment it
    // stays, and the next pass finds the missing ring.
    if (readIndex < LastIndex()) {
      m_uReadURLIndex = readIndex + 1;
      dprintf("(WaitUntilBufEnough) advance m_uReadURLIndex:%d, m_PlayerURLInfoList.size():%d\n", readIndex + 1,
              static_cast<int>(m_PlayerURLInfoList.size()));
    } else {
      // The last segment is done: the next pass reports the end.
      m_uGetURLIndex = LastIndex();
    }
  }
}

// Copies bytes without consuming them: a second call returns the same data until UnlockRead is
// called. Callers wait for the size first, as a shorter read is a failure.
bool CnPlayer::ReadOut(unsigned char* buffer, uint32_t size) {
  nPlayerURLInfo* record = Record(m_uReadURLIndex);
  if (!record || !record->m_pCRingBuf) {
    dprintf("(ReadOut) Error - pCRingBuf is NULL (m_uReadURLIndex:%d)\n", m_uReadURLIndex.load());
    return false;
  }
  uint32_t got = record->m_pCRingBuf->ReadOut(buffer, size);
  if (got != size) {
    dprintf("(ReadOut) Error - pCRingBuf->ReadOut:%d, need:%d\n", got, size);
    return false;
  }
  return true;
}

// Consumes bytes that were read and, when that empties a finished TS segment, releases it and
// moves to the next. The record may thus be gone after the call, so its ring must not be used any
// further.
void CnPlayer::UnlockRead(uint32_t size) {
  uint32_t readIndex = m_uReadURLIndex;
  nPlayerURLInfo* record = Record(readIndex);
  if (!record || !record->m_pCRingBuf) {
    dprintf("(UnlockRead) Error - pCRingBuf is NULL (m_uReadURLIndex:%d)\n", readIndex);
    return;
  }
  record->m_pCRingBuf->UnlockRead(size);
  // The closed state is tested before the fill level, because data arriving after the close is
  // turned away and an empty ring is then final. In the other order a last chunk stored between
  // the two tests could be lost.
  if (record->m_nState == kStreamClosed && record->m_pCRingBuf->GetBufferFullness() == 0 &&
      m_eFileType == vPlayer_Type_TS) {
    record->ReleaseResource();
    if (readIndex < LastIndex()) {
      m_uReadURLIndex = readIndex + 1;
      dprintf("(UnlockRead) advance read index to %d, m_PlayerURLInfoList.size():%d\n", readIndex + 1,
              static_cast<int>(m_PlayerURLInfoList.size()));
    } else {
      dprintf("(UnlockRead) EOS case m_uReadURLIndex:%d, m_PlayerURLInfoList.size():%d\n", readIndex,
              static_cast<int>(m_PlayerURLInfoList.size()));
    }
  }
}

// Wait, copy, consume. A failed wait or copy consumes nothing here, and the buffer must hold size
// bytes. UnlockRead comes last because it may release the ring that was just read.
bool CnPlayer::TakeUnit(unsigned char* buffer, uint32_t size) {
  if (!WaitUntilBufEnough(size) || !ReadOut(buffer, size)) return false;
  UnlockRead(size);
  return true;
}

}  // namespace zorvik

