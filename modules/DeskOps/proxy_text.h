// Reading proxy addresses written by hand: the environment's proxy variables
// and the port numbers of any proxy text.
#ifndef MODULES_DESKOPS_PROXY_TEXT_H_
#define MODULES_DESKOPS_PROXY_TEXT_H_

#include <string>

namespace deskops {

struct ProxyEndpoint {
  bool enabled = false;
  std::string host;  // empty when not set
  std::string port;  // decimal, empty when not set
};

// "http://user:pw@host:3128/" and "host:3128" give host and port; a null or
// empty value, or a proxy of another kind ("socks5://h:1080"), gives a
// disabled endpoint.
ProxyEndpoint ParseProxyVariable(const char* value);

// A port of 1 to 65535 written as a decimal number ("08080" gives "8080");
// empty for anything else.
std::string DecimalPort(const std::string& digits);

}  // namespace deskops

#endif  // MODULES_DESKOPS_PROXY_TEXT_H_
