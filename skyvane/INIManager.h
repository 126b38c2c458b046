#ifndef SKYVANE_INIMANAGER_H_
#define SKYVANE_INIMANAGER_H_

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace skyvane {

// Fields of the registration string, by index.
enum APREGField {
  Product = 0, Version, VersionType, Language, SR, DisplayBuildNumber,
  BuildNumber, Hardware, CustomerNO, Channel, Combo, BU, SID, Device,
  SuiteName, SuiteVer, SuiteVtype
};

// Map from text to text. Loaded once, then only read; the lock only covers
// the load racing a first read from another thread.
class IniDictionary {
 public:
  // The process-wide dictionary every INIManager reads by default.
  static IniDictionary& Shared();

  bool empty() const;
  bool has(const std::string& key) const;
  // Empty text when absent.
  std::string get(const std::string& key) const;
  std::string get(const std::string& key, const std::string& fallback) const;
  void set(const std::string& key, const std::string& value);
  std::map<std::string, std::string> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> values_;
};

class INIManager {
 public:
  // Loads the INI file named by the process's "--ini" argument into the
  // shared dictionary when that is still empty.
  INIManager();
  // Same over a given dictionary and argument list.
  INIManager(IniDictionary& dictionary, const std::vector<std::string>& args);

  std::string getINIPath() const;
  std::string getAPREG(APREGField field) const;
  std::string get(const std::string& key) const { return dict_.get(key); }
  std::string get(const std::string& key, const std::string& fallback) const {
    return dict_.get(key, fallback);
  }
  bool has(const std::string& key) const { return dict_.has(key); }

  static std::string getINIPath(const std::vector<std::string>& args);
  // The value of a field in a registration string.
  static std::string getAPREG(const std::string& apreg, APREGField field);
  // The process's own command line (the first item is the program).
  static std::vector<std::string> processArguments();

 private:
  void load();

  IniDictionary& dict_;
  std::vector<std::string> args_;
};

// A leading "~" becomes the user's home folder.
std::string expandTilde(const std::string& path);

}  // namespace skyvane

#endif  // SKYVANE_INIMANAGER_H_
