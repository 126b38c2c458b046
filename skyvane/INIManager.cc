#include "skyvane/INIManager.h"

#include "skyvane/Text.h"
#include "skyvane/platform/files.h"
#include "skyvane/platform/system_log.h"

namespace skyvane {

namespace {

const char* const kFieldNames[] = {
    "Product",    "Version",   "VersionType", "Language", "SR",
    "DisplayBuildNumber", "BuildNumber", "Hardware", "CustomerNO", "Channel",
    "Combo",      "BU",        "SID",         "Device",   "SuiteName",
    "SuiteVer",   "SuiteVtype"};

// The largest INI file read: a few keys, a registration string and a list
// of log paths.
constexpr size_t kMaxIniBytes = 1u << 20;
// The kernel's command line of this process; the default limit on
// arguments is a quarter of an 8-MiB stack.
constexpr size_t kMaxCommandLineBytes = 16u << 20;

// Control bytes as \xNN, so a refused name shows whole on its line.
std::string printable(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      out += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

IniDictionary& IniDictionary::Shared() {
  static IniDictionary* shared = new IniDictionary;
  return *shared;
}

bool IniDictionary::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_.empty();
}

bool IniDictionary::has(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_.count(key) != 0;
}

std::string IniDictionary::get(const std::string& key) const {
  return get(key, "");
}

std::string IniDictionary::get(const std::string& key,
                               const std::string& fallback) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = values_.find(key);
  return found == values_.end() ? fallback : found->second;
}

void IniDictionary::set(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[key] = value;
}

std::map<std::string, std::string> IniDictionary::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_;
}

INIManager::INIManager()
    : INIManager(IniDictionary::Shared(), processArguments()) {}

INIManager::INIManager(IniDictionary& dictionary,
                       const std::vector<std::string>& args)
    : dict_(dictionary), args_(args) {
  static std::mutex loading;
  std::lock_guard<std::mutex> lock(loading);
  if (dict_.empty()) load();
}

std::vector<std::string> INIManager::processArguments() {
  std::vector<std::string> args;
  const auto content = platform::readFile("/proc/self/cmdline", kMaxCommandLineBytes);
  if (!content) return args;
  // Arguments end with a NUL each; empty arguments are kept.
  std::string current;
  for (const char c : *content) {
    if (c == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return args;
}

std::string INIManager::getINIPath() const { return getINIPath(args_); }

std::string INIManager::getINIPath(const std::vector<std::string>& args) {
  if (args.size() <= 1) return "";
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--ini") return expandTilde(args[i + 1]);
  }
  return "";
}

void INIManager::load() {
  const std::string path = getINIPath();
  platform::systemLog("[MacSkyvane2] iniPath=" + path);
  std::string error;
  // The caller names the INI file, so a link to it is followed.
  const auto content =
      path.empty() || !platform::exists(path)
          ? std::nullopt
          : platform::readFile(path, kMaxIniBytes, &error, true);
  if (!error.empty()) platform::printLine("[INIManager][load] " + error);
  if (!content) {
    // A file that cannot be read counts as missing.
    dict_.set("exec", "(NO INI)");
    return;
  }
  for (const std::string& line : split(*content, "\n", true)) {
    if (contains(line, "URL=")) {
      const auto pieces = split(line, "URL=", false);
      dict_.set("apreg", trim(pieces[1]));
    } else if (contains(line, "=")) {
      const auto pieces = split(line, "=", false);
      dict_.set(trim(pieces[0]), trim(pieces[1]));
    }
  }
  // The report folder is named by exec and deleted with its zip, so a name
  // that is no plain entry of its parent folder would remove other reports.
  const bool hasExec = dict_.has("exec");
  if (hasExec && !isPlainName(dict_.get("exec"))) {
    platform::printLine("[INIManager][load] exec \"" +
                        printable(dict_.get("exec")) +
                        "\" is refused: it is no plain file name");
  }
  if (!hasExec || !isPlainName(dict_.get("exec"))) {
    dict_.set("exec", "(NO EXEC)");
    return;
  }
  if (!dict_.has("pid")) {
    dict_.set("exec", "(NO PID)");
    return;
  }
  if (!dict_.has("start")) {
    dict_.set("exec", "(NO START)");
    return;
  }
  if (!dict_.has("apreg") || getAPREG(Product).empty()) {
    dict_.set("exec", "(NO APREG)");
    return;
  }
  dict_.set("APPVER", getAPREG(BuildNumber));
  dict_.set("PRODUCTNAME", getAPREG(Product));
  dict_.set("SR", getAPREG(SR));
  dict_.set("VERSIONNAME", getAPREG(Version));
  dict_.set("VERSIONTYPE", getAPREG(VersionType));
}

std::string INIManager::getAPREG(APREGField field) const {
  return getAPREG(dict_.get("apreg"), field);
}

std::string INIManager::getAPREG(const std::string& apreg, APREGField field) {
  if (field < Product || field > SuiteVtype) return "";
  const std::string query = split(apreg, "?", false).back();
  const std::string wanted = lowerCase(kFieldNames[field]);
  for (const std::string& pair : split(query, "&", false)) {
    const auto pieces = split(pair, "=", false);
    if (lowerCase(pieces.front()) == wanted) return pieces.back();
  }
  return "";
}

std::string expandTilde(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  if (path.size() > 1 && path[1] != '/') return path;
  return platform::homeFolder() + path.substr(1);
}

}  // namespace skyvane
