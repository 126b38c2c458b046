#include "modules/DeskOps/pac_text.h"

#include <cctype>
#include <cstring>

#include "modules/DeskOps/proxy_text.h"

namespace deskops {

namespace {

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

PacProxyType KeywordType(const std::string& keyword) {
  std::string word = Upper(keyword);
  if (word == "DIRECT") return PacProxyType::kDirect;
  if (word == "PROXY" || word == "HTTP") return PacProxyType::kHttp;
  if (word == "HTTPS") return PacProxyType::kHttps;
  if (word == "SOCKS" || word == "SOCKS4" || word == "SOCKS5") return PacProxyType::kSocks;
  return PacProxyType::kNone;
}

// "host:port", "[v6]:port" or a host alone.
void SplitHostPort(const std::string& text, std::string* host, std::string* port) {
  size_t colon = text.rfind(':');
  bool bracketed = !text.empty() && text[0] == '[';
  if (colon == std::string::npos || (bracketed && text.find(']') > colon) ||
      (!bracketed && text.find(':') != colon)) {
    *host = text;  // no port, or a bare IPv6 address
    return;
  }
  *host = text.substr(0, colon);
  std::string digits = text.substr(colon + 1);
  *port = DecimalPort(digits);
}

bool IsUrlCharacter(unsigned char c) {
  if (std::isalnum(c)) return true;
  return c != 0 && std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr;
}

}  // namespace

PacProxy FirstPacProxy(const std::string& answer) {
  PacProxy proxy;
  size_t start = 0;
  std::string entry;
  while (start <= answer.size()) {
    size_t end = answer.find(';', start);
    if (end == std::string::npos) end = answer.size();
    entry = Trim(answer.substr(start, end - start));
    start = end + 1;
    if (!entry.empty()) break;
  }
  if (entry.empty()) return proxy;
  size_t gap = entry.find_first_of(" \t");
  proxy.type = KeywordType(entry.substr(0, gap));
  if (proxy.type == PacProxyType::kNone || proxy.type == PacProxyType::kDirect) {
    if (gap != std::string::npos) proxy.type = PacProxyType::kNone;  // "DIRECT x" is no answer
    return proxy;
  }
  if (gap == std::string::npos) return proxy;
  std::string address = Trim(entry.substr(gap));
  if (address.find_first_of(" \t") != std::string::npos) return proxy;
  SplitHostPort(address, &proxy.host, &proxy.port);
  return proxy;
}

std::string PacProxyList(const PacProxy& proxy) {
  if (proxy.host.empty() || proxy.port.empty()) return std::string();
  if (proxy.type == PacProxyType::kHttp) return "http=" + proxy.host + ":" + proxy.port + ";";
  if (proxy.type == PacProxyType::kHttps) return "https=" + proxy.host + ":" + proxy.port + ";";
  return std::string();
}

bool ReadPacUrl(const std::string& url, std::string* host) {
  host->clear();
  for (size_t i = 0; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (!IsUrlCharacter(c)) return false;
    if (c == '%' && (i + 2 >= url.size() || !std::isxdigit(static_cast<unsigned char>(url[i + 1])) ||
                     !std::isxdigit(static_cast<unsigned char>(url[i + 2])))) {
      return false;
    }
  }
  size_t colon = url.find(':');
  if (colon == 0 || colon == std::string::npos || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  if (url.compare(colon + 1, 2, "//") != 0) return true;
  size_t begin = colon + 3;
  size_t end = url.find_first_of("/?#", begin);
  std::string authority = url.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  std::string port;
  SplitHostPort(authority, host, &port);
  if (host->size() >= 2 && host->front() == '[') {
    if (host->back() != ']') return false;
    *host = host->substr(1, host->size() - 2);
  }
  return true;
}

}  // namespace deskops
