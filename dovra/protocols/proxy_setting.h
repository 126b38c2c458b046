// The HTTP proxy a meeting connection goes through: host, port and the
// credentials block the socket library takes (user, zero byte, password,
// zero byte).
#ifndef DOVRA_PROTOCOLS_PROXY_SETTING_H_
#define DOVRA_PROTOCOLS_PROXY_SETTING_H_

#include <cstdint>
#include <string>

#include "zorvik/net/base_net.h"

class ProxySetting {
 public:
  // Without a host the proxy is off and a user is not kept; the port is
  // stored in every case. A missing password is an empty one.
  void Set(const char* host, unsigned port, const char* user, const char* password);
  // The same from a ready credentials block (null or empty: none).
  void SetBlock(const char* host, unsigned port, const char* block);
  void Clear() { Set(nullptr, 0, nullptr, nullptr); }

  bool has_host() const { return has_host_; }
  bool has_credentials() const { return has_credentials_; }
  const std::string& host() const { return host_; }
  uint32_t port() const { return port_; }
  // Passes the proxy to a transport (BASEOPT_HTTP_PROXY); nothing without a
  // host.
  void ApplyTo(dovra::net::IBaseNet* transport) const;

 private:
  void Reset(const char* host, unsigned port);

  std::string host_;
  std::string credentials_;
  bool has_host_ = false;
  bool has_credentials_ = false;
  uint32_t port_ = 0;
};

#endif  // DOVRA_PROTOCOLS_PROXY_SETTING_H_
