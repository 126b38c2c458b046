#include "aurivox/platform/nn/param_dict.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace aurivox {
namespace nn {

namespace {

bool ParseInt(const std::string& text, int* value) {
  if (text.empty() || text.size() > 11) return false;
  char* end = nullptr;
  errno = 0;
  const long v = strtol(text.c_str(), &end, 10);
  if (errno || *end || v < -2147483647L || v > 2147483647L) return false;
  *value = static_cast<int>(v);
  return true;
}

bool ParseFloat(const std::string& text, float* value) {
  if (text.empty() || text.size() > 64) return false;
  char* end = nullptr;
  errno = 0;
  const float v = strtof(text.c_str(), &end);
  if (errno || *end || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool LooksFloat(const std::string& text) {
  return text.find_first_of(".eE") != std::string::npos;
}

}  // namespace

bool ParamDict::Parse(const std::string& token, std::string* error) {
  const size_t eq = token.find('=');
  int id = 0;
  if (eq == std::string::npos || !ParseInt(token.substr(0, eq), &id)) {
    *error = "malformed setting '" + token + "'";
    return false;
  }
  const std::string value = token.substr(eq + 1);
  const bool is_array = id <= kArrayBase;
  if (is_array) id = kArrayBase - id;
  if (id < 0 || id >= kMaxKeys) {
    *error = "setting id out of range in '" + token + "'";
    return false;
  }
  Entry& entry = entries_[id];
  entry = Entry();
  if (!is_array) {
    const bool ok = LooksFloat(value) ? ParseFloat(value, &entry.f) : ParseInt(value, &entry.i);
    if (!ok) {
      *error = "malformed value in '" + token + "'";
      return false;
    }
    entry.is_float = LooksFloat(value);
    entry.set = true;
    return true;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = value.find(',', start);
    parts.push_back(value.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
    if (parts.size() > kMaxArray + 1) break;
  }
  int count = 0;
  if (!ParseInt(parts[0], &count) || count < 0 || count > kMaxArray ||
      static_cast<size_t>(count) + 1 != parts.size()) {
    *error = "array length does not match in '" + token + "'";
    return false;
  }
  for (int i = 0; i < count; ++i) {
    int v = 0;
    if (!ParseInt(parts[i + 1], &v)) {
      *error = "malformed array value in '" + token + "'";
      return false;
    }
    entry.array.push_back(v);
  }
  entry.set = true;
  return true;
}

int ParamDict::get(int id, int fallback) const {
  if (!has(id)) return fallback;
  const Entry& e = entries_[id];
  if (!e.is_float) return e.i;
  return std::fabs(e.f) < 2.0e9f ? static_cast<int>(e.f) : fallback;
}

float ParamDict::get(int id, float fallback) const {
  if (!has(id)) return fallback;
  const Entry& e = entries_[id];
  return e.is_float ? e.f : static_cast<float>(e.i);
}

}  // namespace nn
}  // namespace aurivox
