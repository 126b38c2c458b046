#include "zorvik/playback/http_stream.h"

#include <cstdio>
#include <strings.h>

#include <cstring>

#include "zorvik/foundation/kernel_log.h"

namespace zorvik {

namespace {

bool Refused(unsigned char c) { return c <= 0x20 || c == 0x7F; }

const char* FindBlankLine(const char* data, uint32_t size) {
  for (uint32_t i = 0; i + 3 < size; ++i) {
    if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n') return data + i;
  }
  return nullptr;
}

}  // namespace

std::string WideToUtf8(const wchar_t* text) {
  std::string out;
  if (!text) return out;
  for (; *text; ++text) {
    uint32_t c = static_cast<uint32_t>(*text);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::string();
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string PathForLog(const std::string& path) {
  size_t query = path.find('?');
  return query == std::string::npos ? path : path.substr(0, query) + "?...";
}

bool BuildStreamRequest(const std::string& host, const std::string& path, char* out, size_t capacity,
                        size_t* length) {
  *length = 0;
  if (host.empty()) {
    dprintf("[CnPlayer] Error - request refused, empty host name\n");
    return false;
  }
  for (unsigned char c : host) {
    if (Refused(c)) {
      dprintf("[CnPlayer] Error - request refused, host name holds a control character or space\n");
      return false;
    }
  }
  std::string encoded;
  for (unsigned char c : path) {
    if (Refused(c)) {
      dprintf("[CnPlayer] Error - request refused, path holds a control character or space\n");
      return false;
    }
    if (c >= 0x80) {
      char hex[4];
      snprintf(hex, sizeof(hex), "%%%02X", c);
      encoded += hex;
    } else {
      encoded += static_cast<char>(c);
    }
  }
  int n = snprintf(out, capacity, "GET %s HTTP/1.0\r\nHost: %s\r\n\r\n", encoded.c_str(), host.c_str());
  if (n < 0 || static_cast<size_t>(n) >= capacity) {
    dprintf("[CnPlayer] Error - request refused, it does not fit %u bytes\n", static_cast<unsigned>(capacity));
    if (capacity) out[0] = 0;
    return false;
  }
  *length = static_cast<size_t>(n);
  return true;
}

HttpHeaderReader::Result HttpHeaderReader::Feed(const uint8_t* data, uint32_t size, uint32_t* bodyOffset) {
  *bodyOffset = 0;
  uint32_t before = m_uGathered;
  uint32_t room = kHttpHeaderBufferSize - m_uGathered;
  uint32_t take = size < room ? size : room;
  memcpy(m_Buffer + m_uGathered, data, take);
  m_uGathered += take;
  const char* blank = FindBlankLine(m_Buffer, m_uGathered);
  if (!blank) return kNeedMore;
  uint32_t end = static_cast<uint32_t>(blank - m_Buffer) + 4;
  ParseHeader(end);
  int64_t offset = static_cast<int64_t>(end) - before;
  *bodyOffset = offset < 0 ? 0 : static_cast<uint32_t>(offset);
  return m_nStatus == 200 ? kBody : kRefused;
}

void HttpHeaderReader::ParseHeader(uint32_t length) {
  m_nStatus = 0;
  m_llContentLength = -1;
  // "HTTP/1.x NNN"
  if (length >= 12 && memcmp(m_Buffer, "HTTP/1.", 7) == 0 && m_Buffer[7] >= '0' && m_Buffer[7] <= '9' &&
      m_Buffer[8] == ' ') {
    int status = 0;
    bool digits = true;
    for (int i = 9; i < 12; ++i) {
      if (m_Buffer[i] < '0' || m_Buffer[i] > '9') digits = false;
      status = status * 10 + (m_Buffer[i] - '0');
    }
    if (digits && (length == 12 || m_Buffer[12] == ' ' || m_Buffer[12] == '\r')) m_nStatus = status;
  }
  m_Location.clear();
  uint32_t at = 0;
  if (FindField("\r\nLocation:", length, &at)) {
    uint32_t end = at;
    while (end < length && m_Buffer[end] != '\r') ++end;
    while (end > at && m_Buffer[end - 1] == ' ') --end;
    m_Location.assign(m_Buffer + at, end - at);
  }
  if (FindField("\r\nContent-Length:", length, &at)) {
    long long value = 0;
    int digits = 0;
    while (at < length && m_Buffer[at] >= '0' && m_Buffer[at] <= '9') {
      if (++digits > 10) break;
      value = value * 10 + (m_Buffer[at++] - '0');
    }
    if (digits > 0 && digits <= 10 && at < length && m_Buffer[at] == '\r') m_llContentLength = value;
  }
}

bool HttpHeaderReader::FindField(const char* field, uint32_t length, uint32_t* value) const {
  // Field names are case-insensitive.
  const size_t fieldLength = strlen(field);
  for (uint32_t i = 0; i + fieldLength < length; ++i) {
    if (strncasecmp(m_Buffer + i, field, fieldLength) != 0) continue;
    uint32_t at = i + static_cast<uint32_t>(fieldLength);
    while (at < length && m_Buffer[at] == ' ') ++at;
    *value = at;
    return true;
  }
  return false;
}

bool SplitLocation(const std::string& location, std::string* host, uint32_t* port, std::string* path) {
  if (!location.empty() && location[0] == '/') {
    *path = location;
    return true;
  }
  uint32_t defaultPort = 0;
  size_t at = 0;
  if (location.compare(0, 7, "http://") == 0) {
    defaultPort = 80;
    at = 7;
  } else if (location.compare(0, 8, "https://") == 0) {
    defaultPort = 443;
    at = 8;
  } else {
    return false;
  }
  const size_t slash = location.find('/', at);
  const std::string authority = location.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
  const size_t colon = authority.rfind(':');
  std::string name = authority.substr(0, colon);
  uint32_t number = defaultPort;
  if (colon != std::string::npos) {
    const std::string digits = authority.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    number = static_cast<uint32_t>(std::stoul(digits));
  }
  // Only port 443 is spoken with TLS.
  if (name.empty() || number == 0 || number > 65535 || (defaultPort == 443 && number != 443)) return false;
  *host = name;
  *port = number;
  *path = slash == std::string::npos ? "/" : location.substr(slash);
  return true;
}

}  // namespace zorvik
