#include "zorvik/net/http_text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zorvik/net/md5.h"
#include "zorvik/net/socket_helpers.h"

namespace ZORVIK_NET_NAMESPACE {
namespace {

constexpr size_t kMaxParamLength = 26;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsLineEnd(char c) { return c == '\0' || c == '\r' || c == '\n'; }

std::string Md5Hex(const std::string& text) {
  unsigned char digest[kMd5DigestSize];
  Hash_MD5(reinterpret_cast<const unsigned char*>(text.data()), static_cast<uint32_t>(text.size()), digest);
  char hex[2 * kMd5DigestSize + 1];
  for (unsigned i = 0; i < kMd5DigestSize; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

}  // namespace

const char* stristr(const char* text, const char* pattern) {
  if (!text || !pattern || !*text) return nullptr;
  for (const char* start = text; *start; ++start) {
    size_t i = 0;
    while (pattern[i] && start[i] && Lower(start[i]) == Lower(pattern[i])) ++i;
    if (!pattern[i]) return start;
    if (!start[i]) return nullptr;
  }
  return nullptr;
}

bool ExtractURI(const char* url, char* scheme, char* host, unsigned* port, char* path) {
  if (!url || !scheme) return false;
  const char* sep = strstr(url, "://");
  if (!sep) return false;
  memcpy(scheme, url, static_cast<size_t>(sep - url));
  scheme[sep - url] = '\0';
  const bool secure = strcmp(scheme, "https") == 0 || strcmp(scheme, "wss") == 0;
  if (port) *port = secure ? 443 : 80;
  if (path) strcpy(path, "/");
  const char* begin = sep + 3;
  const char* end = begin;
  while (*end && *end != '/' && *end != ':') ++end;
  if (end == begin) return false;
  if (host) {
    memcpy(host, begin, static_cast<size_t>(end - begin));
    host[end - begin] = '\0';
  }
  if (*end == ':') {
    const char* digits = end + 1;
    const char* stop = digits;
    while (isdigit(static_cast<unsigned char>(*stop))) ++stop;
    // More than five digits is no port, and would overflow the conversion.
    if (stop == digits || stop - digits > 5 || (*stop && *stop != '/')) return false;
    const int number = atoi(digits);
    if (number > static_cast<int>(kMaxPort)) return false;
    if (port) *port = static_cast<unsigned>(number);
    end = stop;
  }
  if (!*end) return true;
  if (path) strcpy(path, end);
  return true;
}

bool EncodeURL(const char* text, char* out, unsigned size) {
  if (!text || !out || size < 2) return false;
  static const char kKept[] = "-._~!#$&'()*+,/:;=?@[]";
  unsigned used = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    const bool keep = isalnum(*p) || strchr(kKept, *p);
    const unsigned need = keep ? 1 : 3;
    if (used + need > size - 1) {
      out[used] = '\0';
      return false;
    }
    if (keep) {
      out[used++] = static_cast<char>(*p);
    } else {
      snprintf(out + used, 4, "%%%02X", *p);
      used += 3;
    }
  }
  out[used] = '\0';
  return true;
}

bool ExtractHTTPHeaderValue(char* text, const char* header, const char* param, char* out, unsigned size) {
  if (!text || !header || !out) return false;
  const char* found = stristr(text, header);
  if (!found) return false;
  const char* p = found + strlen(header);
  while (*p != ':') {
    if (IsLineEnd(*p)) return false;
    ++p;
  }
  ++p;
  while (*p == ' ') ++p;
  if (!*p) return false;
  const char* value = p;
  const char* lineEnd = value;
  while (!IsLineEnd(*lineEnd)) ++lineEnd;
  if (!param) {
    const size_t length = static_cast<size_t>(lineEnd - value);
    if (size == 0 || length + 1 > size) return false;
    memcpy(out, value, length);
    out[length] = '\0';
    return true;
  }
  const size_t paramLength = strlen(param);
  if (paramLength > kMaxParamLength) return false;
  char key[kMaxParamLength + 2];
  memcpy(key, param, paramLength);
  key[paramLength] = '=';
  key[paramLength + 1] = '\0';
  // Only this line counts: search a copy that ends with it.
  std::string line(value, lineEnd);
  const char* at = stristr(line.c_str(), key);
  if (!at) return false;
  const char* start = at + paramLength + 1;
  const char* stop;
  if (*start == '"' || *start == '\'') {
    const char quote = *start++;
    stop = strchr(start, quote);
    if (!stop) stop = start + strlen(start);
  } else {
    stop = start;
    while (*stop && *stop != ' ' && *stop != ',') ++stop;
  }
  const size_t length = static_cast<size_t>(stop - start);
  if (size == 0 || length >= size - 1) return false;
  memcpy(out, start, length);
  out[length] = '\0';
  return true;
}

bool ExtractHTTPGetValue(const char* text, const char* name, char* out, unsigned size) {
  if (!text || !name || !out || !*name) return false;
  const char* query = strchr(text, '?');
  if (!query) return false;
  const size_t nameLength = strlen(name);
  for (const char* at = strstr(query, name); at; at = strstr(at + 1, name)) {
    if (at == text || (at[-1] != '?' && at[-1] != '&') || at[nameLength] != '=') continue;
    const char* value = at + nameLength + 1;
    unsigned copied = 0;
    while (value[copied] && value[copied] != '&') {
      if (copied == size) return false;
      out[copied] = value[copied];
      ++copied;
    }
    if (copied == size) return false;
    out[copied] = '\0';
    return true;
  }
  return false;
}

void ExtractValue(const char* text, char* out) {
  if (!out) return;
  out[0] = '\0';
  if (!text) return;
  while (*text == ' ') ++text;
  const bool quoted = *text == '"';
  if (quoted) ++text;
  size_t used = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == '\r' || *p == '\n') break;
    if (*p == '\\') {
      if (!p[1]) break;
      out[used++] = *++p;
      continue;
    }
    if (quoted ? *p == '"' : (*p == ',' || *p == '}')) break;
    out[used++] = *p;
  }
  out[used] = '\0';
}

bool ExtractValueFromKey(const char* key, char* json, char* out) {
  if (out) out[0] = '\0';
  if (!key || !json || !out) return false;
  const size_t keyLength = strlen(key);
  if (keyLength >= kMaxParamLength) return false;
  char quoted[kMaxParamLength + 4];
  snprintf(quoted, sizeof(quoted), "\"%s\":", key);
  const char* at = strstr(json, quoted);
  if (!at) return false;
  ExtractValue(at + keyLength + 3, out);
  return true;
}

bool GetHttpHeaderPath(unsigned char* text, unsigned length, unsigned* start, unsigned* end) {
  if (!text || !start || !end) return false;
  unsigned i = 0;
  while (i < length && text[i] != ' ') ++i;
  if (i >= length) return false;
  const unsigned first = i + 1;
  unsigned j = first;
  while (j < length && text[j] != ' ') ++j;
  if (j >= length || j == first) return false;
  *start = first;
  *end = j;
  return true;
}

std::string DigestResponse(const char* user, const char* realm, const char* password, const char* method,
                           const char* uri, const char* nonce, const char* nc, const char* cnonce) {
  const std::string ha1 = Md5Hex(std::string(user) + ":" + realm + ":" + password);
  const std::string ha2 = Md5Hex(std::string(method) + ":" + uri);
  return Md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
}

}  // namespace ZORVIK_NET_NAMESPACE
