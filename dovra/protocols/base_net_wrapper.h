// BaseNetWrapper: one HTTP-formatted exchange of the diagnostics and the
// health test. It opens one client connection, waits for it, lets its owner
// send a request, and reads every arriving chunk according to its name.
#ifndef DOVRA_PROTOCOLS_BASE_NET_WRAPPER_H_
#define DOVRA_PROTOCOLS_BASE_NET_WRAPPER_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "dovra/protocols/chunk_parsers.h"
#include "zorvik/net/base_net.h"

class BaseNetWrapper : public dovra::net::ISocketDumpoConnectionCallback {
 public:
  // Connects to address:port and waits up to 5 s for the connection; *abort,
  // when given, ends the wait early. Over TLS the certificate is checked
  // against `server_name` (sent as SNI), and the connection is made to that
  // name; without a name the dotted address itself is checked. The object
  // exists afterwards in every case and is released by its owner.
  BaseNetWrapper(const std::string& name, const std::string& address, uint32_t port, bool tls, bool* connected,
                 const std::atomic<bool>* abort, const std::string& server_name = std::string());
  virtual ~BaseNetWrapper();

  BaseNetWrapper(const BaseNetWrapper&) = delete;
  BaseNetWrapper& operator=(const BaseNetWrapper&) = delete;

  int32_t Send(const unsigned char* data, uint32_t length);
  // Bounds the connection's socket send buffer; false when not connected.
  bool SetSendBuffer(uint32_t bytes);
  bool IsSenderAlive() const { return m_pLink.load() != nullptr; }
  bool GetIPList(std::list<std::string>* out);
  bool GetJitterData(std::vector<int32_t>* out);
  bool GetSpeedTestData(std::vector<unsigned char>* out);
  uint32_t GetDownloadSize() const { return static_cast<uint32_t>(m_nReceived.load()); }
  uint32_t GetSpeedTestParseSize();
  int32_t GetSpeedTestStatus();
  void getInstanseInfo(std::string& name, std::string& address, std::string& port);
  bool ListDone() const { return m_bListDone; }
  bool Got200() const { return m_bGot200; }
  int32_t HealthState() const { return m_nHealthTestCheck; }

  void OnServerConnected(bool ok, void** context, dovra::net::INetSend* link) override;
  void OnNetDataArrive(unsigned char* data, unsigned size, void* context, dovra::net::INetSend* link) override;
  void OnNetClosed(void* context) override;

 private:
  dovra::net::IBaseNet* m_pTransport = nullptr;
  std::atomic<dovra::net::INetSend*> m_pLink{nullptr};
  const std::string m_strName;
  const std::string m_strAddress;
  const uint32_t m_nPort;
  std::atomic<int32_t> m_nReceived{0};
  std::atomic<bool> m_bConnectFailed{false};
  std::atomic<bool> m_bListDone{false};
  std::atomic<bool> m_bGot200{false};
  std::atomic<int32_t> m_nHealthTestCheck{0};
  std::mutex m_lock;
  std::list<std::string> m_addresses;
  std::vector<int32_t> m_jitter;
  dovra::HealthPageParser m_healthPage;
  dovra::PayloadParser m_payload;
};

#endif  // DOVRA_PROTOCOLS_BASE_NET_WRAPPER_H_
