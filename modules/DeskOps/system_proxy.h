// Reading the system proxy settings into the Windows proxy-list notation.
#ifndef MODULES_DESKOPS_SYSTEM_PROXY_H_
#define MODULES_DESKOPS_SYSTEM_PROXY_H_

#include <string>

namespace deskops {

struct ProxyEndpoint {
  bool enabled = false;
  std::string host;  // empty when not set
  std::string port;  // decimal, empty when not set
};

struct ProxySettings {
  bool auto_config = false;
  std::string auto_config_url;
  ProxyEndpoint http;
  ProxyEndpoint https;
};

// "http://user:pw@host:3128/" and "host:3128" give host and port; a null or
// empty value gives a disabled endpoint.
ProxyEndpoint ParseProxyVariable(const char* value);

ProxySettings ReadSystemProxySettings();

// "http=h:p;https=h:p;" for the endpoints with both host and port, with the
// log lines of each enabled endpoint.
std::string ProxyList(const ProxySettings& settings);

}  // namespace deskops

#endif  // MODULES_DESKOPS_SYSTEM_PROXY_H_
