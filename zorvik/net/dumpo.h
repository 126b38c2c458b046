// CDumpo: one connection of a CSockDumpo, handed to the user as INetSend.
// Made and deleted by the connection thread that serves it.
#ifndef ZORVIK_NET_DUMPO_H_
#define ZORVIK_NET_DUMPO_H_

#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "zorvik/net/base_net.h"
#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {

class CSockDumpo;

#ifndef ZORVIK_NET_MEETING
// RTT samples: extremes, sum and the ten smallest in ascending order.
struct StatisticTool {
  bool enabled = false;
  uint32_t minimum = 0xFFFFFFFF;
  uint32_t maximum = 0;
  uint32_t sum = 0;
  uint32_t count = 0;
  uint32_t smallest[10] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                           0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  void AddRecord(uint32_t sample);
};
#endif

class CDumpo final : public INetSend {
 public:
  CDumpo(CSockDumpo* owner, int socket, SSL* ssl, uint32_t peerAddr, uint32_t peerPort, bool collectRtt);
  ~CDumpo();

  bool GetPeerInfo(unsigned* addr, unsigned* port) override;
#ifndef ZORVIK_NET_MEETING
  bool GetPeerInfo(unsigned* addr, unsigned* port, bool* logged) override;
#endif
  bool GetLocalInfo(unsigned* addr, unsigned* port) override;
  int ExposeSocket() override;
  int GetSocket() override { return m_nSocket; }
  int SendData(unsigned char* data, unsigned size) override;
  int GetPendingSize() override { return 0; }
  bool GiveSender(INetSend* sender) override;
  bool TakeSender(void*) override { return false; }
  bool SetSenderOption(SenderOptions id, unsigned value, unsigned char* data, void* ptr) override;
  void CloseLink() override;
  void CloseCtx() override { delete this; }
#ifndef ZORVIK_NET_MEETING
  void CloseSocket() override;
  bool IsDisconnectFromLocal() override { return m_bDisconnectFromLocal; }
  bool ioctl(IBaseNetIoctl, void*) override { return false; }
  unsigned GetCurRtt() override;
  unsigned GetMinRtt() override;
  unsigned GetMinRttForSpeedTest(unsigned& value) override;
#else
  void CloseSocket();
  bool IsDisconnectFromLocal() { return m_bDisconnectFromLocal; }
#endif

  // One read for the connection thread: >0 bytes, 0 peer closed, -1 error,
  // -2 nothing yet (TLS wants more).
  int Receive(unsigned char* buffer, unsigned size);
  // TLS bytes already decrypted and waiting.
  bool HasPending();
  // Returns once no CloseLink runs on another thread: the connection thread
  // calls it before deleting the object.
  void WaitForClosers();
  // Bytes sent within ms; the plain path of SendData.
  int SendDataTime(const unsigned char* data, int size, unsigned ms);

  void* m_pTracker = nullptr;
  std::atomic<bool> m_bDisconnectFromLocal{false};
  std::atomic<bool> m_bExposed{false};
  INetSend* m_pSender = nullptr;
  std::atomic<uint32_t> m_uTickInterval{0};
  std::atomic<uint32_t> m_uTimerPeriod{0};

 private:
  int SendTls(const unsigned char* data, unsigned size);

  CSockDumpo* m_pOwner;
  int m_nSocket;
  SSL* m_pSSL;
  uint32_t m_uPeerAddr;
  uint32_t m_uPeerPort;
  std::atomic<uint32_t> m_uSendTimeLimit{0};
  std::atomic<uint32_t> m_uBytesSent{0};
  std::atomic<bool> m_bSocketClosed{false};
  std::atomic<int> m_nClosers{0};
  // Serialises senders; the TLS lock guards every call on the session.
  std::mutex m_SendMutex;
  std::mutex m_TlsMutex;
#ifndef ZORVIK_NET_MEETING
  bool m_bCollectRtt;
  uint32_t m_uFirstSendTime[2] = {0, 0};
  uint32_t m_uMinRtt = 0xFFFFFFFF;
  uint32_t m_uSpeedTestValue = 0;
  StatisticTool m_Statistic;
#endif
};

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_DUMPO_H_
