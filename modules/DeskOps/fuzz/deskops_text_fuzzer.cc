// The proxy answer, proxy variable and URL readers and the extension-pattern
// splitter on arbitrary text: no crash, and what they give keeps its
// promised shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "modules/DeskOps/file_patterns.h"
#include "modules/DeskOps/pac_text.h"
#include "modules/DeskOps/proxy_text.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// 1 to 65535 in decimal, without leading zeros.
void RequirePort(const std::string& port) {
  if (port.empty()) return;
  Require(port.size() <= 5 && port[0] != '0');
  Require(port.find_first_not_of("0123456789") == std::string::npos);
  Require(std::stoul(port) <= 65535);
}

void CheckAnswer(const std::string& text) {
  deskops::PacProxy proxy = deskops::FirstPacProxy(text);
  RequirePort(proxy.port);
  Require(proxy.host.find_first_of(" \t;") == std::string::npos);
  std::string list = deskops::PacProxyList(proxy);
  if (list.empty()) return;
  Require(list.back() == ';');
  Require(list.rfind("http=", 0) == 0 || list.rfind("https=", 0) == 0);
  Require(list == (proxy.type == deskops::PacProxyType::kHttp ? "http=" : "https=") + proxy.host + ":" +
                      proxy.port + ";");
}

void CheckVariable(const std::string& bytes) {
  const std::string text = bytes.c_str();  // an environment value ends at its NUL
  deskops::ProxyEndpoint endpoint = deskops::ParseProxyVariable(text.c_str());
  RequirePort(endpoint.port);
  if (!endpoint.enabled) {
    Require(endpoint.host.empty() && endpoint.port.empty());
    return;
  }
  Require(endpoint.host.find('/') == std::string::npos);
  size_t scheme = text.find("://");
  if (scheme == std::string::npos) return;
  std::string name = text.substr(0, scheme);
  for (char& c : name) c = static_cast<char>(c | 0x20);
  Require(name == "http" || name == "https");
}

void CheckUrl(const std::string& text) {
  std::string host;
  if (!deskops::ReadPacUrl(text, &host)) return;
  Require(host.find_first_of("/?#@") == std::string::npos);
  Require(text.find(host) != std::string::npos);
}

void CheckPatterns(const std::string& text) {
  for (const std::string& piece : deskops::SplitPatterns(text)) {
    Require(!piece.empty());
    Require(piece.find_first_of("*.;") == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: CheckAnswer(text); break;
    case 1: CheckUrl(text); break;
    case 2: CheckPatterns(text); break;
    default: CheckVariable(text); break;
  }
  return 0;
}
