#include "modules/DeskOps/proxy_text.h"

#include <cctype>

namespace deskops {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

ProxyEndpoint ParseProxyVariable(const char* value) {
  ProxyEndpoint endpoint;
  if (!value || !*value) return endpoint;
  std::string text = value;
  size_t scheme = text.find("://");
  if (scheme != std::string::npos) {
    // Only a proxy spoken to in HTTP is an HTTP or HTTPS proxy.
    std::string name = Lower(text.substr(0, scheme));
    if (name != "http" && name != "https") return endpoint;
    text.erase(0, scheme + 3);
  }
  endpoint.enabled = true;
  text = text.substr(0, text.find('/'));
  size_t at = text.rfind('@');  // user and password are not reported
  if (at != std::string::npos) text.erase(0, at + 1);
  size_t colon = text.rfind(':');
  bool bracketed = !text.empty() && text[0] == '[';
  if (colon != std::string::npos && (!bracketed || text.find(']') < colon)) {
    endpoint.host = text.substr(0, colon);
    endpoint.port = DecimalPort(text.substr(colon + 1));
  } else {
    endpoint.host = text;
  }
  return endpoint;
}

std::string DecimalPort(const std::string& digits) {
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::string();
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos || digits.size() - first > 5) return std::string();
  unsigned long port = std::stoul(digits.substr(first));
  return port <= 65535 ? std::to_string(port) : std::string();
}

}  // namespace deskops
