#include "modules/audio_playback/file_location.h"

#include <cctype>

namespace audio_playback {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool PercentDecode(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int hi = HexValue(text[i + 1]);
    int lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return false;
    out->push_back(c);
    i += 2;
  }
  return true;
}

// Length of a leading "scheme:" (letters, digits, '+', '-', '.'), 0 if none.
size_t SchemeLength(const std::string& text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return i;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

}  // namespace

bool LocalPathOf(const std::string& location, std::string* path) {
  if (location.empty() || location.find('\0') != std::string::npos) return false;
  size_t scheme = SchemeLength(location);
  if (scheme == 0) {
    *path = location;
    return true;
  }
  std::string name = location.substr(0, scheme);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name != "file") return false;
  std::string rest = location.substr(scheme + 1);
  if (rest.compare(0, 2, "//") == 0) {
    // Only the local host: "file:///path" or "file://localhost/path".
    size_t slash = rest.find('/', 2);
    if (slash == std::string::npos) return false;
    std::string host = rest.substr(2, slash - 2);
    if (!host.empty() && host != "localhost") return false;
    rest = rest.substr(slash);
  }
  if (!PercentDecode(rest, path)) return false;
  return !path->empty();
}

std::string FileUrlOf(const std::string& location) {
  size_t scheme = SchemeLength(location);
  if (scheme == 4) {
    std::string name = location.substr(0, 4);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "file") return location;
  }
  static const char kDigits[] = "0123456789ABCDEF";
  static const std::string kQueryAllowed = "-._~!$&'()*+,;=:@/?";
  std::string url = "file://";
  for (unsigned char c : location) {
    if (std::isalnum(c) || kQueryAllowed.find(static_cast<char>(c)) != std::string::npos) {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(kDigits[c >> 4]);
      url.push_back(kDigits[c & 15]);
    }
  }
  return url;
}

}  // namespace audio_playback
