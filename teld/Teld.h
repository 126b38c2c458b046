#ifndef TELD_TELD_H_
#define TELD_TELD_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <json/json.h>

#include "teld/Registration.h"
#include "teld/Scheduler.h"
#include "teld/TeldDef.h"
#include "teld/UploadGate.h"
#include "teld/WorkerPool.h"
#include "teld/platform/http_client.h"

namespace teld {

// Where the framework writes and whom it talks to.
struct TeldEnvironment {
  std::string serviceHost;    // host[:port] of the usage-log service
  std::string extraCaFile;    // absolute path; empty: system store only
  std::string machineIdPath;  // the platform id's file
  std::string downloadsFolder;  // empty: the user's Downloads folder
  std::string executeName;      // the process name

  // Settings from TELD_SERVICE_HOST, TELD_CA_FILE and TELD_MACHINE_ID_FILE,
  // with their defaults; a relative CA path is refused.
  static TeldEnvironment FromProcess();
};

// A Teld_Config parameter: none, a string, a double or an integer.
using ConfigValue = std::optional<std::variant<std::string, double, int64_t>>;

// The usage-log framework. The library's interface uses the one instance
// shared(); a program (or a test) may make others with their own folders.
class Teld {
 public:
  static Teld& shared();

  explicit Teld(TeldEnvironment environment);
  ~Teld();
  Teld(const Teld&) = delete;
  Teld& operator=(const Teld&) = delete;

  int64_t Teld_Init(const std::string& vendorID, const std::string& initTags);
  int64_t Teld_Uninit(bool bFlush = false);
  int64_t Teld_Log(const std::string& name = "", const std::string& value = "");
  int64_t Teld_GetUUID(std::string& UUID);
  int64_t Teld_Config(int64_t ConfigID, const ConfigValue& param1 = std::nullopt,
                      const ConfigValue& param2 = std::nullopt);

  std::string getUUID() const;

 private:
  // Message output.
  bool isDumpMsgEnabled() const;
  void dumpMsg(const std::string& line) const;
  std::optional<std::string> downloadsPath() const;

  // Registration string and init tags.
  bool parseAPREG(const std::string& APRegContent);
  bool parseInitTags(const std::string& initTags);
  // Parses text into dict, lists it and copies it into the current log.
  bool parseItems(void (*parse)(const std::string&, StringMap&),
                  const std::string& text, StringMap& dict, const char* message);

  // Log cache folder and log files.
  bool getLogCachePath(std::string& pathName, const std::string& vendorID,
                       const std::string& exeName);
  bool getLogSavedFileName(std::string& fileName);
  bool generateLogHeader();
  bool moveLogToCacheFolder();
  void moveJsonLogsFromTempToCacheFolder();
  bool saveTeldLog(const std::string& path, const std::string& content) const;
  // Serialises logDict and writes it to logCacheFile; logMutex_ is held.
  bool writeCurrentLogLocked();
  bool writeCurrentLog();

  // Settings file and configuration download.
  bool loadTeldJSON();
  bool saveTeldJSON();
  bool getConfig();
  bool applyConfigAnswer(const std::string& text);
  int64_t settingOr(std::optional<int64_t> J_Teld::*field, int64_t fallback,
                    int64_t lowerBound) const;

  // Upload cycles, flush and log upload.
  void uploadCycle(const std::string& notDirtyMessage);
  void firstUseFlush();
  void onUploadLogTimer();
  void flush();
  void uploadTeldLogs();
  void sendTeldLog(const std::string& jsonLogFile);
  void handleUploadAnswer(const std::string& path,
                          const platform::HttpResponse& response);
  void countAnswer();
  std::string serviceUrl(const char* path) const;

  const TeldEnvironment environment_;
  const platform::HttpClient http_;

  std::vector<std::string> lst_ToUploadLogFiles;
  std::atomic<int64_t> nToUploadCount{0};
  std::atomic<bool> bUploading{false};
  UploadGate semaphore_Upload;

  // The current log: logDict, events, logCacheFile, bDirty, the two
  // dictionaries, memberID and ratePlan, touched by callers, the timer and
  // the first-use flush. Taken inside lock_GenerateLogHeader.
  mutable std::mutex logMutex_;
  Json::Value logDict{Json::objectValue};
  StringMap apregDict;
  StringMap initTagsDict;
  Json::Value events{Json::arrayValue};
  std::optional<Scheduler::TaskId> uploadLogTimer;

  std::mutex lock_Init;
  std::mutex lock_Uninit;
  std::mutex lock_Log;
  std::mutex lock_Flush;
  std::mutex lock_UploadTeldLogs;
  std::mutex lock_GenerateLogHeader;

  std::atomic<double> flushTimeOut{5.0};
  std::string logCachePath;
  std::string logCacheFile;
  bool bDirty = false;
  std::atomic<int64_t> nRefCount{0};
  std::atomic<bool> bInitialized{false};

  // The settings record and the first-use flag, written by upload answers.
  mutable std::mutex settingsMutex_;
  std::optional<J_Teld> j_Teld;
  std::optional<std::string> path_TeldJSON;
  bool bFirstUse = false;

  const std::string executeName;
  const std::string moduleName = kModuleName;
  std::string memberID;
  std::string ratePlan;
  bool bEnableDumpMsg = false;
  mutable std::mutex outputMutex_;

  // Set when the object goes away, so transfers in flight end early.
  std::atomic<bool> stopping_{false};
  std::unique_ptr<Scheduler> scheduler_;
  std::unique_ptr<WorkerPool> uploadQueue_;
};

}  // namespace teld

#endif  // TELD_TELD_H_
