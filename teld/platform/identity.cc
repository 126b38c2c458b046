#include "teld/platform/identity.h"

#include <errno.h>
#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <glib.h>

namespace teld {
namespace platform {

std::string ReadPlatformId(const std::string& machineIdPath) {
  std::ifstream in(machineIdPath);
  std::string line;
  if (!in || !std::getline(in, line)) return std::string();
  const char* blanks = " \t\r\n";
  const size_t first = line.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

std::string LoginName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* result = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 ||
      !result || !result->pw_name) {
    return std::string();
  }
  return result->pw_name;
}

std::string ProcessName() { return program_invocation_short_name; }

std::optional<std::string> DownloadsFolder() {
  std::string path;
  if (const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
    path = special;
  } else {
    const char* home = g_get_home_dir();
    if (!home || !*home) return std::nullopt;
    path = std::string(home) + "/Downloads";
  }
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec || !std::filesystem::is_directory(path, ec)) return std::nullopt;
  return path;
}

void WriteSystemLog(const std::string& line) {
  syslog(LOG_USER | LOG_NOTICE, "%s", line.c_str());
}

}  // namespace platform
}  // namespace teld
