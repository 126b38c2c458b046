#include "skyvane/Text.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace skyvane {

std::vector<std::string> split(const std::string& text,
                               const std::string& separator, bool dropEmpty) {
  std::vector<std::string> pieces;
  size_t begin = 0;
  while (true) {
    const size_t end = separator.empty() ? std::string::npos
                                         : text.find(separator, begin);
    std::string piece = text.substr(
        begin, end == std::string::npos ? std::string::npos : end - begin);
    if (!dropEmpty || !piece.empty()) pieces.push_back(std::move(piece));
    if (end == std::string::npos) break;
    begin = end + separator.size();
  }
  return pieces;
}

std::string trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
    ++begin;
  }
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
    --end;
  }
  return text.substr(begin, end - begin);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string lowerCase(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string lastPathComponent(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  return slash == std::string::npos || trimmed.size() == 1
             ? trimmed
             : trimmed.substr(slash + 1);
}

std::string pathExtension(const std::string& path) {
  const std::string name = lastPathComponent(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot + 1);
}

bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && !contains(name, "/") &&
         !contains(name, "..") && name.find('\0') == std::string::npos;
}

std::string appendPathComponent(const std::string& path,
                                const std::string& component) {
  if (path.empty()) return component;
  std::string joined = path;
  while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  if (joined != "/") joined += '/';
  size_t skip = 0;
  while (skip < component.size() && component[skip] == '/') ++skip;
  return joined + component.substr(skip);
}

bool parseDecimal(const std::string& text, int64_t* value) {
  const std::string digits = trim(text);
  if (digits.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(digits.c_str(), &end, 10);
  if (errno != 0 || end != digits.c_str() + digits.size()) return false;
  *value = parsed;
  return true;
}

std::string hexOffset(int64_t value) {
  const bool negative = value < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value)
                                      : static_cast<uint64_t>(value);
  char digits[32];
  std::snprintf(digits, sizeof digits, "%llx",
                static_cast<unsigned long long>(magnitude));
  return std::string(negative ? "0x-" : "0x") + digits;
}

std::string percentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

}  // namespace skyvane
