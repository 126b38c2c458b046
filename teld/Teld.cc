#include "teld/Teld.h"

#include <cstdlib>
#include <iostream>

#include "teld/Utility.h"
#include "teld/platform/identity.h"
#include "teld/platform/reachability.h"

namespace teld {

namespace {

constexpr char kDefaultServiceHost[] = "teld.velmora.com";
constexpr char kDefaultMachineIdPath[] = "/etc/machine-id";
// Uploads run concurrently up to this many at a time.
constexpr size_t kUploadThreads = 4;

std::string envOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

}  // namespace

TeldEnvironment TeldEnvironment::FromProcess() {
  TeldEnvironment environment;
  environment.serviceHost = envOr("TELD_SERVICE_HOST", kDefaultServiceHost);
  environment.machineIdPath = envOr("TELD_MACHINE_ID_FILE", kDefaultMachineIdPath);
  environment.extraCaFile = envOr("TELD_CA_FILE", "");
  if (!environment.extraCaFile.empty() && environment.extraCaFile[0] != '/') {
    std::cout << "[Teld] TELD_CA_FILE is ignored since it is not an absolute path."
              << std::endl;
    environment.extraCaFile.clear();
  }
  environment.executeName = platform::ProcessName();
  return environment;
}

Teld& Teld::shared() {
  static Teld instance(TeldEnvironment::FromProcess());
  return instance;
}

Teld::Teld(TeldEnvironment environment)
    : environment_(std::move(environment)),
      http_(environment_.extraCaFile),
      executeName(environment_.executeName),
      scheduler_(std::make_unique<Scheduler>()),
      uploadQueue_(std::make_unique<WorkerPool>(kUploadThreads)) {
  bEnableDumpMsg = isDumpMsgEnabled();
  dumpMsg("[Teld] Teld init!");
}

Teld::~Teld() {
  stopping_ = true;
  scheduler_.reset();
  uploadQueue_.reset();
  dumpMsg("[Teld] Teld deinit");
}

std::optional<std::string> Teld::downloadsPath() const {
  if (!environment_.downloadsFolder.empty()) {
    if (!createDirectory(environment_.downloadsFolder, true)) return std::nullopt;
    return environment_.downloadsFolder;
  }
  return platform::DownloadsFolder();
}

bool Teld::isDumpMsgEnabled() const {
  std::optional<std::string> downloads = downloadsPath();
  if (!downloads) {
    dumpMsg("[Teld] isDumpMsgEnabled() : get Downloads Path failed.");
    return false;
  }
  return pathExists(*downloads + kHiddenRoot + "/" + kDumpMsgMarker);
}

void Teld::dumpMsg(const std::string& line) const {
  if (bEnableDumpMsg) {
    platform::WriteSystemLog(line);
    return;
  }
  std::lock_guard<std::mutex> lock(outputMutex_);
  std::cout << line << std::endl;
}

std::string Teld::getUUID() const {
  return teld::getUUID(platform::ReadPlatformId(environment_.machineIdPath),
                       platform::LoginName());
}

int64_t Teld::Teld_Init(const std::string& vendorID, const std::string& initTags) {
  std::lock_guard<std::mutex> lock(lock_Init);
  dumpMsg("[Teld] Teld_Init!");
  ++nRefCount;
  dumpMsg("[Teld] nRefCount : " + std::to_string(nRefCount.load()));
  // A failed call does not count, so the caller's one Teld_Uninit per
  // successful Teld_Init still reaches the final release.
  auto fail = [this] {
    --nRefCount;
    return TELD_STATUS_FAIL;
  };

  if (bInitialized) {
    parseInitTags(initTags);
    if (!writeCurrentLog()) return fail();
    dumpMsg("[Teld] Teld_Init() : return since Teld has been initialized!");
    return TELD_STATUS_SUCCESS;
  }

  if (vendorID.empty()) {
    dumpMsg("[Teld] Teld_Init() : return since vendorID is empty!");
    return fail();
  }
  std::string cachePath;
  if (!getLogCachePath(cachePath, vendorID, executeName)) return fail();
  {
    std::lock_guard<std::mutex> guard(logMutex_);
    logCachePath = cachePath;
  }
  dumpMsg("[Teld] Teld_Init() : logCachePath is " + cachePath);
  moveJsonLogsFromTempToCacheFolder();
  {
    std::lock_guard<std::mutex> guard(settingsMutex_);
    path_TeldJSON = cachePath + "/" + kSettingsFileName;
  }
  loadTeldJSON();
  if (platform::IsNetworkReachable()) {
    getConfig();
  } else {
    dumpMsg("[Teld] Teld_Init() :  getConfig() is skipped since network is not connected.");
  }

  bool firstUse;
  {
    std::lock_guard<std::mutex> guard(settingsMutex_);
    bFirstUse = !j_Teld || !j_Teld->init_Flsuh;
    firstUse = bFirstUse;
  }
  dumpMsg(std::string("[Teld] Teld_Init() :  bFirstUse is set to ") +
          (firstUse ? "true" : "false"));
  if (firstUse) {
    scheduler_->RunOnce(
        settingOr(&J_Teld::init_interval, kDefaultInitInterval, kMinInitInterval),
        [this] { firstUseFlush(); });
  }
  parseInitTags(initTags);

  const Scheduler::TaskId timer = scheduler_->RunRepeating(
      settingOr(&J_Teld::interval, kDefaultInterval, kMinInterval),
      [this] { onUploadLogTimer(); });
  {
    std::lock_guard<std::mutex> guard(logMutex_);
    uploadLogTimer = timer;
  }
  if (!generateLogHeader()) {
    // No timer outlives a failed start.
    scheduler_->Cancel(timer);
    std::lock_guard<std::mutex> guard(logMutex_);
    uploadLogTimer.reset();
    return fail();
  }
  bInitialized = true;
  return TELD_STATUS_SUCCESS;
}

int64_t Teld::Teld_Uninit(bool bFlush) {
  std::lock_guard<std::mutex> lock(lock_Uninit);
  if (!bInitialized) {
    dumpMsg("[Teld] Teld_Uninit() : return since Teld is not yet initialized!");
    return TELD_STATUS_FAIL;
  }
  dumpMsg("[Teld] Teld_Uninit() : Teld_Uninit!");
  const int64_t count = --nRefCount;
  dumpMsg("[Teld] Teld_Uninit() : nRefCount : " + std::to_string(count));
  if (count != 0) {
    dumpMsg("[Teld] Teld_Uninit() : return since nRefCount is not 0.");
    return TELD_STATUS_SUCCESS;
  }

  std::optional<Scheduler::TaskId> timer;
  bool firstUse;
  {
    std::lock_guard<std::mutex> guard(logMutex_);
    timer = uploadLogTimer;
    uploadLogTimer.reset();
  }
  if (timer) scheduler_->Cancel(*timer);
  {
    std::lock_guard<std::mutex> guard(settingsMutex_);
    firstUse = bFirstUse;
  }

  if (bFlush || firstUse) {
    bool dirty;
    std::string currentLog;
    {
      std::lock_guard<std::mutex> guard(logMutex_);
      dirty = bDirty;
      currentLog = logCacheFile;
    }
    if (dirty) {
      std::lock_guard<std::mutex> guard(lock_GenerateLogHeader);
      moveLogToCacheFolder();
      std::lock_guard<std::mutex> logGuard(logMutex_);
      bDirty = false;
    } else {
      removeFile(currentLog);
      dumpMsg("[Teld] Teld_Uninit() : Not dirty yet!");
    }
    flush();
  } else {
    std::lock_guard<std::mutex> guard(lock_GenerateLogHeader);
    moveLogToCacheFolder();
    // The closed log waits for a later flush; nothing is left to close.
    std::lock_guard<std::mutex> logGuard(logMutex_);
    bDirty = false;
  }
  saveTeldJSON();
  bInitialized = false;
  nRefCount = 0;

  const double timeOut = flushTimeOut;
  if (!semaphore_Upload.WaitFree(timeOut)) {
    dumpMsg("[Teld] Teld_Uninit() : return by TimeOut " + formatSeconds(timeOut) +
            " sec!");
  }
  return TELD_STATUS_SUCCESS;
}

int64_t Teld::Teld_Log(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(lock_Log);
  if (!bInitialized) {
    dumpMsg("[Teld] Teld_Log() : Teld is not yet initialized!");
    return TELD_STATUS_FAIL;
  }
  std::string currentLog;
  {
    std::lock_guard<std::mutex> guard(logMutex_);
    Json::Value event(Json::objectValue);
    event["name"] = name;
    event["value"] = value;
    event["time"] = formatEventTime(std::chrono::system_clock::now());
    events.append(event);
    logDict["event"] = events;
    if (!writeCurrentLogLocked()) return TELD_STATUS_FAIL;
    bDirty = true;
    currentLog = logCacheFile;
  }

  const int64_t units = settingOr(&J_Teld::size, kDefaultSize, kMinSize);
  int64_t limit = 0;
  // A product beyond the range of the type means no limit.
  const bool overflow = __builtin_mul_overflow(units, int64_t{1024}, &limit);
  if (!overflow && static_cast<int64_t>(getFileSize(currentLog)) >= limit) {
    if (!generateLogHeader()) return TELD_STATUS_FAIL;
    std::lock_guard<std::mutex> guard(logMutex_);
    bDirty = false;
  }
  return TELD_STATUS_SUCCESS;
}

int64_t Teld::Teld_GetUUID(std::string& UUID) {
  UUID = getUUID();
  return TELD_STATUS_SUCCESS;
}

int64_t Teld::Teld_Config(int64_t ConfigID, const ConfigValue& param1,
                          const ConfigValue& param2) {
  if (!bInitialized) {
    dumpMsg("[Teld] Teld_Config() : Teld is not yet initialized!");
    return TELD_STATUS_FAIL;
  }
  auto text = [](const ConfigValue& param) -> const std::string* {
    return param ? std::get_if<std::string>(&*param) : nullptr;
  };
  switch (ConfigID) {
    case CFG_APREG: {
      dumpMsg("[Teld] Teld_Config() : ConfigID is CFG_APREG");
      const std::string* content = text(param1);
      if (!content) return TELD_STATUS_FAIL;
      parseAPREG(*content);
      writeCurrentLog();
      return TELD_STATUS_SUCCESS;
    }
    case CFG_UPLOAD:
      dumpMsg("[Teld] Teld_Config() : ConfigID is CFG_UPLOAD");
      uploadCycle("[Teld] Teld_Config() : Not dirty yet!");
      return TELD_STATUS_SUCCESS;
    case CFG_TIMEOUT: {
      dumpMsg("[Teld] Teld_Config() : ConfigID is CFG_TIMEOUT");
      const double* milliseconds = param1 ? std::get_if<double>(&*param1) : nullptr;
      if (!milliseconds) return TELD_STATUS_FAIL;
      flushTimeOut = *milliseconds / 1000.0;
      dumpMsg("[Teld] Teld_Config() : TimeOut is set as " +
              formatSeconds(flushTimeOut));
      return TELD_STATUS_SUCCESS;
    }
    case CFG_MEMBERID_RATEPLAN: {
      dumpMsg("[Teld] Teld_Config() : ConfigID is CFG_MEMBERID_RATEPLAN");
      const std::string* member = text(param1);
      const std::string* plan = text(param2);
      if (!member || !plan) return TELD_STATUS_FAIL;
      std::lock_guard<std::mutex> guard(logMutex_);
      memberID.clear();
      bool ok = encryptString(upperCase(*member), memberID);
      if (ok) {
        ratePlan.clear();
        ok = encryptString(upperCase(*plan), ratePlan);
      }
      if (!ok) {
        memberID.clear();
        ratePlan.clear();
        dumpMsg("[Teld] Teld_Config() : CFG_MEMBERID_RATEPLAN is failed");
        return TELD_STATUS_FAIL;
      }
      logDict["sci"] = memberID;
      logDict["scf"] = ratePlan;
      dumpMsg("[Teld] Teld_Config() : memberID is set as " + maskSecret(memberID) +
              ", ratePlan is set as " + ratePlan);
      return TELD_STATUS_SUCCESS;
    }
    default:
      dumpMsg("[Teld] Teld_Config() : " + std::to_string(ConfigID) +
              " is not supported.");
      return TELD_STATUS_SUCCESS;
  }
}

}  // namespace teld
