// Reading the system proxy settings into the Windows proxy-list notation.
#ifndef MODULES_DESKOPS_SYSTEM_PROXY_H_
#define MODULES_DESKOPS_SYSTEM_PROXY_H_

#include <string>

#include "modules/DeskOps/proxy_text.h"

namespace deskops {

struct ProxySettings {
  bool auto_config = false;
  std::string auto_config_url;
  ProxyEndpoint http;
  ProxyEndpoint https;
};

ProxySettings ReadSystemProxySettings();

// "http=h:p;https=h:p;" for the endpoints with both host and port, with the
// log lines of each enabled endpoint.
std::string ProxyList(const ProxySettings& settings);

}  // namespace deskops

#endif  // MODULES_DESKOPS_SYSTEM_PROXY_H_
