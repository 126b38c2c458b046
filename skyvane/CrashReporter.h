#ifndef SKYVANE_CRASHREPORTER_H_
#define SKYVANE_CRASHREPORTER_H_

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "skyvane/BaseDumper.h"
#include "skyvane/INIManager.h"

namespace skyvane {

// Identifies this program to the usage-log framework.
inline constexpr char kSkyvaneVendorId[] = "5E3B7C1A-9D24-4F6E-8A0B-2C7D9E1F4A36";

// The controller of a crash-report run: collects the evidence into the
// report folder, sends it on request and removes it at exit.
class CrashReporter {
 public:
  CrashReporter();

  void run();
  void collect(int retry);
  // Collects again, zips and uploads; completion(accepted) runs on the main
  // thread once the upload has ended.
  void send(const std::string& comment, const std::string& mail,
            std::function<void(bool)> completion);
  // Removes the report folder and zip unless keepReport (a report that could
  // not be sent stays for a later try).
  static void cleanUp(bool keepReport = false);
  static std::string getPrivacyURL();

  void logUsageSession();
  void makeCrashInfo();
  void copyLogFiles();

  std::unique_ptr<BaseDumper> dumper;
  INIManager iniMgr;
  std::map<std::string, std::string> crashInfo;

 private:
  static void removeReport();
  // ERRORTYPE to OFFSET, from the collector's kind and fields.
  void storeCollectorFacts();
};

}  // namespace skyvane

#endif  // SKYVANE_CRASHREPORTER_H_
