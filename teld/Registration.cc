#include "teld/Registration.h"

#include <cstring>
#include <vector>

#include "teld/TeldDef.h"
#include "teld/Utility.h"

namespace teld {

namespace {

constexpr char kProductKeyItem[] = "CDKEY";
constexpr char kProductKeyName[] = "VXREG";

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    if (at == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace

std::pair<std::string, std::string> splitItem(const std::string& item) {
  const std::vector<std::string> pieces = split(item, '=');
  return {pieces.front(), pieces.back()};
}

bool encryptString(const std::string& original, std::string& encrypted) {
  for (char c : original) {
    const char* at = c ? std::strchr(kHashTableSource, c) : nullptr;
    if (!at) return false;
    encrypted.push_back(kHashTableTarget[at - kHashTableSource]);
  }
  return true;
}

void parseAPREGInto(const std::string& content, StringMap& apregDict) {
  const std::string items = split(content, '?').back();
  for (const std::string& item : split(items, '&')) {
    auto [name, value] = splitItem(item);
    const std::string key = upperCase(name);
    if (key == kProductKeyItem) {
      std::string scrambled;
      if (!encryptString(value, scrambled)) scrambled.clear();
      apregDict[kProductKeyName] = scrambled;
    } else {
      apregDict[key] = value;
    }
  }
}

void parseInitTagsInto(const std::string& tags, StringMap& initTagsDict) {
  for (const std::string& item : split(tags, '&')) {
    auto [name, value] = splitItem(item);
    if (name.empty()) continue;
    initTagsDict[upperCase(name)] = value;
  }
}

std::string describe(const StringMap& dict) {
  std::string text = "{";
  for (const auto& [name, value] : dict) {
    if (text.size() > 1) text += ", ";
    text += "\"" + name + "\": \"" +
            (name == kProductKeyName ? maskSecret(value) : value) + "\"";
  }
  return text + "}";
}

}  // namespace teld
