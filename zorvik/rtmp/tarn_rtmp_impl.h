// The live publisher: H.264 and AAC frames into two frame buffers, one
// sending thread that interleaves them as RTMP messages, the quality and
// QoS levels its producers ask for, and a bandwidth speed test.
#ifndef ZORVIK_RTMP_TARN_RTMP_IMPL_H_
#define ZORVIK_RTMP_TARN_RTMP_IMPL_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "zorvik/foundation/export.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/rtmp/frame_buf.h"
#include "zorvik/rtmp/publisher_clock.h"
#include "zorvik/rtmp/qos_manager.h"
#include "zorvik/rtmp/rtmp.h"
#include "zorvik/rtmp/tarn_rtmp.h"

ZORVIK_EXPORT zorvik::ITarnRtmp* CreateTarnRtmp();

namespace zorvik {

class CTarnRtmp final : public ITarnRtmp, public IQuality {
 public:
  // Tests pass a clock of their own (not owned); null for the kernel's.
  explicit CTarnRtmp(IPublisherClock* clock = nullptr);

  // ITarnRtmp
  void ReleaseTarnRtmp() override;
  void SetCallbackFunc(void* context, TarnRtmpCallback callback) override;
  bool StartLive(char* url) override;
  bool StopLive(bool waitForConnectionFlag) override;
  void ReleaseRtmp() override;
  double GetStreamingFPS() override;
  float GetStreamingBitrate() override;
  void setConnectionFlag(bool connected) override;
  bool StartSpeedTest(char* url, uint32_t kbps) override;
  uint32_t GetTestSpeed() override;
  void StopSpeedTest() override;
  void SetVideoFormat(uint32_t width, uint32_t height, uint32_t fps, uint32_t kbps) override;
  void SetAudioFormat(uint32_t sampleRate, uint32_t channels, uint32_t sampleSize,
                      uint32_t kbps) override;
  bool FeedVideo(uint8_t* frame, uint32_t size, int64_t pts) override;
  bool FeedAudio(uint8_t* frame, uint32_t size, int64_t pts) override;
  void SetNoAudio() override;
  void ResyncBaseTime() override;
  IQuality* GetQualityInterface() override;
  int64_t GetLatestPTS(int kind) override;
  bool SetProxy(char* host, uint32_t port, char* user, char* password) override;

  // IQuality
  uint32_t GetQualityLevel(uint32_t* delay) override;
  bool QueryQoSLevel(EQuality_Level* level, bool* flag, bool keep) override;

  // Message building (also driven directly by tests and fuzzers).
  bool SendVideoPacket(const uint8_t* frame, uint32_t size, int64_t time, bool headerOnly);
  bool SendAudioPacket(const uint8_t* frame, uint32_t size, int64_t time, bool headerOnly);
  bool SendMetadataPacket();
  // Sends one message, or without one checks the keep-alive timer.
  int SendRtmpPacket(RTMPPacket* packet);
  void DropGOP();
  void AccInputDataSize(uint32_t bytes);
  int32_t GetOutputBitrate();

  // Where a test or fuzzer puts a session of its own (connected to a
  // socketpair) in place of StartLive's.
  void AttachSessionForTest(RTMP* r) { m_pRtmp.store(r); }
  RTMP* DetachSessionForTest() { return m_pRtmp.exchange(nullptr); }
  RTMP* SessionForTest() { return m_pRtmp.load(); }
  CFrameBuf* VideoBufferForTest() { return m_pVideoBuf.get(); }
  CFrameBuf* AudioBufferForTest() { return m_pAudioBuf.get(); }
  QoSManager* QoSForTest() { return &m_QoS; }
  uint8_t AudioTagFlagsForTest() const { return m_uAudioFlags; }

  static int32_t InstanceCount() { return m_nInstanceCount.load(); }

 private:
  ~CTarnRtmp();

  // Log-line tag: "(720p)" once the height is known, else "(ID:n)".
  std::string Tag() const;
  void Callback(ETarnRtmp_Notify_ID id, ETarnRtmp_ErrorCode code, uint32_t value);
  void NotifySendFailed();
  RTMP* Session() const { return m_pRtmp.load(); }
  bool LinkUp(RTMP* r) const;
  bool SessionUsable() const;
  int64_t Now() { return m_pClock->Now(); }
  uint32_t NowMs() { return m_pClock->NowMs(); }
  uint32_t LastError() const;

  // Sending thread.
  void SendData();
  void SendDataLoop();
  // One pass in normal mode; false ends the loop.
  bool SendDataPass();
  void SpeedTestPass();
  void PrintStatistics(uint32_t now);
  void PrintGapWarning(int64_t vTime, bool haveV, int64_t aTime, bool haveA, uint32_t now);
  void SendVideoFromQueue(const uint8_t* data, uint32_t size, int64_t time);
  void SendAudioFromQueue(const uint8_t* data, uint32_t size, int64_t time, bool silent);
  void SendBothHeaders(const uint8_t* v, uint32_t vSize, const uint8_t* a, uint32_t aSize, int64_t t);

  static std::atomic<int32_t> m_nInstanceTotal;
  static std::atomic<int32_t> m_nInstanceCount;

  IPublisherClock* m_pClock;
  std::atomic<bool> m_bConnection{false};
  int32_t m_nInstanceId;
  std::atomic<RTMP*> m_pRtmp{nullptr};
  std::atomic<uint32_t> m_uLastSendTime{0};
  std::mutex m_CallbackLock;
  void* m_pCallbackContext = nullptr;
  TarnRtmpCallback m_pCallback = nullptr;

  std::atomic<uint32_t> m_uWidth{0}, m_uHeight{0}, m_uFPS{0}, m_uVideoKbps{0};
  int64_t m_llVideoFrameDuration = 0;
  std::atomic<uint32_t> m_uSampleRate{0}, m_uChannels{0}, m_uSampleSize{0}, m_uAudioKbps{0};
  int64_t m_llAudioFrameDuration = 213333;
  std::atomic<bool> m_bNoAudio{false};
  uint32_t m_uBigGapCount = 0;
  uint32_t m_uRollbackCount = 0;

  RTMPPacket m_VideoHeaderPacket = {};
  RTMPPacket m_VideoPacket = {};
  RTMPPacket m_AudioHeaderPacket = {};
  RTMPPacket m_AudioPacket = {};
  RTMPPacket m_MetadataPacket = {};

  std::atomic<int32_t> m_nRunning{0};
  int32_t m_nThreadResult = -1;
  std::thread m_Thread;
  std::atomic<bool> m_bStop{false};

  std::unique_ptr<CFrameBuf> m_pVideoBuf;
  std::unique_ptr<CFrameBuf> m_pAudioBuf;
  std::recursive_mutex m_FrameLock;

  std::atomic<bool> m_bVideoHeaderSent{false};
  std::atomic<bool> m_bAudioHeaderSent{false};
  uint64_t m_uVideoBodyCapacity = 1048576;
  uint8_t m_uAudioFlags = 0;

  std::atomic<int64_t> m_llLastATime{-1};
  std::atomic<int64_t> m_llLastVTime{-1};
  int64_t m_llTimeBase = 0;

  // Quality level (the players drive it, one caller at a time).
  uint32_t m_uQualityLevel = 0;
  int64_t m_llQualityTimer = -1;
  uint32_t m_uDelay = 0;

  // Input accounting, under m_StatLock.
  uint32_t m_uInputBytes[2] = {0, 0};
  int32_t m_nInputIndex = -1;
  int64_t m_llInputWindowStart = -1;
  std::recursive_mutex m_StatLock;
  uint32_t m_uInputBitrate = UINT32_MAX;

  // Feeding statistics (the feeding threads).
  uint32_t m_uDroppedAudio = 0;
  uint32_t m_uDroppedVideo = 0;
  int64_t m_llFirstDroppedVideo = 0;
  std::atomic<bool> m_bFedIDR{false};

  // Sending statistics.
  std::atomic<uint32_t> m_uBitsSent{0};
  uint32_t m_uStatWindowStart = 0;
  bool m_bStatWindowStarted = false;
  std::atomic<float> m_fOutputKbps{0};
  std::atomic<uint32_t> m_uOutputKbpsTime{0};
  std::atomic<int64_t> m_llLastSentVTime{-1};
  std::atomic<int64_t> m_llLastSentATime{-1};
  uint32_t m_uVIntervalSum = 0, m_uVIntervalCount = 0;
  uint32_t m_uAIntervalSum = 0, m_uAIntervalCount = 0;

  std::mutex m_SpeedLock;
  uint32_t m_uSpeedIndex = 0;
  uint32_t m_uSpeedTimes[100] = {};
  std::atomic<bool> m_bSpeedTest{false};
  uint32_t m_uSpeedLimit = 2000;
  std::unique_ptr<uint8_t[]> m_pSpeedFrame;
  uint32_t m_uSpeedFrameSize = 0;
  int64_t m_llSpeedTestTime = 0;

  QoSManager m_QoS;
  uint32_t m_uLastQoSLevel = 0;
  std::atomic<int64_t> m_llLastIDRTime{0};
  std::atomic<bool> m_bNeedDropGOP{false};
  bool m_bStartHint = false;
  uint32_t m_uLastLackCheck = 0;
  std::atomic<uint32_t> m_uLastAudioFeed{0};
  int64_t m_llExcessiveDropStart = -1;
  int64_t m_llLastDroppedVTime = -1;

  // The session keeps pointers into its URL and proxy texts.
  std::string m_SessionUrl;
  std::string m_SessionProxyHost, m_SessionProxyUser, m_SessionProxyPassword;
  std::string m_ProxyHost;
  uint32_t m_uProxyPort = 0;
  std::string m_ProxyUser;
  std::string m_ProxyPassword;

  // Per-run state of the sending thread (one per publisher).
  struct RunState {
    const uint8_t* silence = nullptr;
    int64_t silenceDur = 0;
    uint32_t vCapacity = 0, aCapacity = 0, vRing = 0, aRing = 0;
    uint32_t vThreshold = 0, aThreshold = 0;
    int64_t lastSentV = -1, lastSentA = -1, lastSentAny = -1;
    bool lastWasVideo = false;
    bool startSilenceAllowed = true;
    bool silenceMode = false;
    uint32_t silentCount = 0;
    uint32_t maxVSize = 0, maxVCount = 0, maxACount = 0, maxVRing = 0, maxARing = 0;
    uint32_t headerDropCount = 0;
    int64_t headerDropFirst = 0, headerDropLast = 0;
    uint32_t threadStart = 0;
    int64_t threadStart100ns = 0;
  } m_Run;
  // Gap watch of the sending thread.
  int64_t m_llMaxMinGap = 0;
  uint32_t m_uAudioEmptyCount = 0;
  uint32_t m_uVideoEmptyCount = 0;
  uint32_t m_uLastGapPrint = 0;

  CRegulateDbgMsg m_SpeedLog = {{0}, {500}, {20}, {0}, false};
  CRegulateDbgMsg m_TillIdrLog = {{0}, {10000}, {20}, {0}, true};
  CRegulateDbgMsg m_LateAudioLog = {{0}, {1000}, {20}, {0}, true};
  CRegulateDbgMsg m_VRollbackLog = {{0}, {5000}, {100}, {0}, true};
  CRegulateDbgMsg m_SmallGapLog = {{0}, {5000}, {100}, {0}, true};
  CRegulateDbgMsg m_KeepAliveLog = {{0}, {60000}, {0}, {0}, true};
  CRegulateDbgMsg m_NotAacLog = {{0}, {10000}, {10}, {0}, true};
};

// The scheme, host, port and app of an RTMP URL; the playpath, query and
// options masked, since stream keys and passwords travel there.
std::string MaskRtmpUrl(const char* url);

}  // namespace zorvik

#endif  // ZORVIK_RTMP_TARN_RTMP_IMPL_H_
