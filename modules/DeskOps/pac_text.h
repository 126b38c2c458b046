// Reading the texts around a proxy auto-configuration script: the URL the
// script is asked about and the proxy list it answers.
#ifndef MODULES_DESKOPS_PAC_TEXT_H_
#define MODULES_DESKOPS_PAC_TEXT_H_

#include <string>

namespace deskops {

enum class PacProxyType { kNone, kDirect, kHttp, kHttps, kSocks };

struct PacProxy {
  PacProxyType type = PacProxyType::kNone;
  std::string host;
  std::string port;  // decimal, empty when the entry names none
};

// The first entry of an answer such as "PROXY p:8080; DIRECT". Keywords are
// case-blind; blank entries are passed over. An entry that is not one of
// DIRECT, PROXY, HTTP, HTTPS, SOCKS, SOCKS4 and SOCKS5 gives kNone.
PacProxy FirstPacProxy(const std::string& answer);

// "http=h:p;" for an HTTP proxy, "https=h:p;" for an HTTPS one, empty for
// anything else or an entry without host or port.
std::string PacProxyList(const PacProxy& proxy);

// An absolute URL of the characters a URL may hold, with well-formed
// escapes; |host| gets its host without brackets, user or port (empty for a
// URL without an authority).
bool ReadPacUrl(const std::string& url, std::string* host);

}  // namespace deskops

#endif  // MODULES_DESKOPS_PAC_TEXT_H_
