#include "dovra/protocols/proxy_setting.h"

#include <cstring>

void ProxySetting::Reset(const char* host, unsigned port) {
  host_.clear();
  credentials_.clear();
  has_host_ = host != nullptr;
  has_credentials_ = false;
  if (host) host_ = host;
  port_ = port;
}

void ProxySetting::Set(const char* host, unsigned port, const char* user, const char* password) {
  Reset(host, port);
  if (!host || !user) return;
  credentials_.assign(user, std::strlen(user) + 1);
  const char* secret = password ? password : "";
  credentials_.append(secret, std::strlen(secret) + 1);
  has_credentials_ = true;
}

void ProxySetting::SetBlock(const char* host, unsigned port, const char* block) {
  Reset(host, port);
  if (!host || !block || !block[0]) return;
  const size_t user = std::strlen(block) + 1;
  credentials_.assign(block, user + std::strlen(block + user) + 1);
  has_credentials_ = true;
}

void ProxySetting::ApplyTo(dovra::net::IBaseNet* transport) const {
  if (!has_host_ || !transport) return;
  transport->SetBaseOption(dovra::net::BASEOPT_HTTP_PROXY, port_,
                           reinterpret_cast<unsigned char*>(const_cast<char*>(host_.c_str())),
                           has_credentials_ ? const_cast<char*>(credentials_.data()) : nullptr);
}
