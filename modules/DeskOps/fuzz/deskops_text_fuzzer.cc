// The proxy answer and URL readers and the extension-pattern splitter on
// arbitrary text: no crash, and what they give keeps its promised shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "modules/DeskOps/file_patterns.h"
#include "modules/DeskOps/pac_text.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckAnswer(const std::string& text) {
  deskops::PacProxy proxy = deskops::FirstPacProxy(text);
  Require(proxy.port.empty() || proxy.port.find_first_not_of("0123456789") == std::string::npos);
  Require(proxy.port.size() <= 5);
  Require(proxy.host.find_first_of(" \t;") == std::string::npos);
  std::string list = deskops::PacProxyList(proxy);
  if (list.empty()) return;
  Require(list.back() == ';');
  Require(list.rfind("http=", 0) == 0 || list.rfind("https=", 0) == 0);
  Require(list == (proxy.type == deskops::PacProxyType::kHttp ? "http=" : "https=") + proxy.host + ":" +
                      proxy.port + ";");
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
  switch (data[0] % 3) {
    case 0: CheckAnswer(text); break;
    case 1: CheckUrl(text); break;
    default: CheckPatterns(text); break;
  }
  return 0;
}
