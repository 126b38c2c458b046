#include "teld/platform/reachability.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace teld {
namespace platform {

namespace {

constexpr unsigned long kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned long kRouteReject = 0x0200;  // RTF_REJECT

std::vector<std::vector<std::string>> Rows(const std::string& table) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(table);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    std::string field;
    while (fields >> field) row.push_back(field);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

bool ParseHex(const std::string& text, unsigned long* value) {
  if (text.empty() || text.size() > 16) return false;
  char* end = nullptr;
  *value = std::strtoul(text.c_str(), &end, 16);
  return end && *end == '\0';
}

bool Usable(const std::string& flags, const std::string& device) {
  unsigned long bits = 0;
  return ParseHex(flags, &bits) && (bits & kRouteUp) && !(bits & kRouteReject) &&
         device != "lo";
}

std::string ReadAll(const char* path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

bool HasDefaultRouteV4(const std::string& table) {
  // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
  for (const auto& row : Rows(table)) {
    if (row.size() < 8 || row[0] == "Iface") continue;
    if (row[1] == "00000000" && row[7] == "00000000" && Usable(row[3], row[0])) {
      return true;
    }
  }
  return false;
}

bool HasDefaultRouteV6(const std::string& table) {
  // dest dest_len src src_len next_hop metric refcnt use flags device
  for (const auto& row : Rows(table)) {
    if (row.size() < 10) continue;
    if (row[0] == std::string(32, '0') && row[1] == "00" &&
        Usable(row[8], row[9])) {
      return true;
    }
  }
  return false;
}

bool IsNetworkReachable() {
  return HasDefaultRouteV4(ReadAll("/proc/net/route")) ||
         HasDefaultRouteV6(ReadAll("/proc/net/ipv6_route"));
}

}  // namespace platform
}  // namespace teld
