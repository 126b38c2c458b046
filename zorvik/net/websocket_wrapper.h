// CWebSocketWrapper: IWebSocketWrapper over one CWabSocket, for which it is
// the connection callback.
#ifndef ZORVIK_NET_WEBSOCKET_WRAPPER_H_
#define ZORVIK_NET_WEBSOCKET_WRAPPER_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "zorvik/net/base_net.h"
#include "zorvik/net/net_namespace.h"
#include "zorvik/net/websocket_wrapper_api.h"

namespace ZORVIK_NET_NAMESPACE {

class CWebSocketWrapper final : public IWebSocketWrapper, public ISocketDumpoConnectionCallback {
 public:
  CWebSocketWrapper() = default;

  int SetCallback(WebSocketWrapperNotify callback, void* context) override;
  int ConnectTo(char* url) override;
  int CloseConnect() override;
  void ReleaseWSWrapper() override;
  bool SendMsg(unsigned char* data, unsigned size) override;
  bool SetProxy(char* host, unsigned port, char* user, char* password) override;

  void OnServerConnected(bool ok, void** ppTracker, INetSend* link) override;
  void OnNetDataArrive(unsigned char* data, unsigned size, void* tracker, INetSend* link) override;
  void OnNetClosed(void* tracker) override;

 private:
  ~CWebSocketWrapper() = default;

  // True while the calling thread is inside a notification of this wrapper.
  bool InOwnNotification();
  // Calls the user's function unless the connection of generation has ended
  // since; false when it was dropped.
  bool Notify(uint64_t generation, EWebSocketWrapper_NotifyID id, unsigned a, void* p);
  // Ends the current connection's notifications: none is running or can
  // follow when this returns (unless called from one).
  void EndGeneration();
  // Forgets the transport (under m_Lock); ReleaseTransport (without it)
  // ends its notifications and frees it.
  IBaseNet* DetachTransport();
  void ReleaseTransport(IBaseNet* net);

  std::recursive_mutex m_Lock;
  IBaseNet* m_pBaseNet = nullptr;
  bool m_bTLS = false;
  INetSend* m_pSession = nullptr;
  std::string m_ProxyHost;
  uint32_t m_uProxyPort = 0;
  std::string m_ProxyCredentials;  // user NUL password NUL

  // Notification gate: generations number connections; a notification of an
  // older one is dropped.
  std::mutex m_GateMutex;
  std::condition_variable m_GateIdle;
  WebSocketWrapperNotify m_pCallback = nullptr;
  void* m_pContext = nullptr;
  uint64_t m_uGeneration = 1;
  uint64_t m_uConnectGeneration = 0;
  bool m_bInCallback = false;
  std::thread::id m_NotifyThread;
};

IWebSocketWrapper* NewWebSocketWrapper();

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_WEBSOCKET_WRAPPER_H_
