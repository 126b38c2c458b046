/*
 * Shortens a URL for display: scheme, host and first path segment stay, while user info, deeper
 * path, query and fragment become ***.
 */
#include "modules/TarnShell/shell/url_mask.h"

namespace tarnshell {

std::string MaskUrl(const char* url) {
  if (!url) return "(null)";
  std::string text(url);
  size_t scheme = text.find("://");
  if (scheme == std::string::npos) return text.empty() ? text : "***";
  size_t hostStart = scheme + 3;
  size_t hostEnd = text.find_first_of("/?#", hostStart);
  std::string host = text.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
  size_t at = host.rfind('@');
  if (at != std::string::npos) host = "***@" + host.substr(at + 1);
  std::string masked = text.substr(0, hostStart) + host;
  if (hostEnd == std::string::npos) return masked;
  if (text[hostEnd] != '/') return masked + "/***";
  size_t appEnd = text.find_first_of("/?#", hostEnd + 1);
  masked += text.substr(hostEnd, appEnd == std::string::npos ? std::string::npos : appEnd - hostEnd);
  if (appEnd != std::string::npos && appEnd + 1 <= text.size()) masked += "/***";
  return masked;
}

}  // namespace tarnshell
