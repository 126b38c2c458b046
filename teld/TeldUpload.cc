// Upload cycles, the flush and the upload of closed logs.
#include <utility>

#include "teld/LogFile.h"
#include "teld/Teld.h"
#include "teld/Utility.h"
#include "teld/platform/reachability.h"

namespace teld {

namespace {

// Transfers whose peer stays silent this long end with an error.
constexpr long kUploadIdleTimeoutSeconds = 60;
// "Result" and a "Message"; a longer answer ends the upload as a failure and
// the log stays for a later cycle.
constexpr size_t kMaxUploadAnswerBytes = 64u << 10;

std::string messageText(const Json::Value& value) {
  if (value.isString()) return value.asString();
  return jsonString(value).value_or("");
}

}  // namespace

void Teld::uploadCycle(const std::string& notDirtyMessage) {
  bool dirty;
  {
    std::lock_guard<std::mutex> guard(logMutex_);
    dirty = bDirty;
  }
  if (dirty) {
    generateLogHeader();
    std::lock_guard<std::mutex> guard(logMutex_);
    bDirty = false;
  } else {
    dumpMsg(notDirtyMessage);
  }
  flush();
}

void Teld::firstUseFlush() {
  dumpMsg("[Teld] Teld_Init() :  Flush by First Use!");
  uploadCycle("[Teld] Teld_Init() :  Not dirty yet!");
}

void Teld::onUploadLogTimer() {
  dumpMsg("[Teld] onUploadLogTimer() : enter");
  uploadCycle("[Teld] onUploadLogTimer() : Not dirty yet!");
}

void Teld::flush() {
  std::lock_guard<std::mutex> lock(lock_Flush);
  if (!platform::IsNetworkReachable()) {
    dumpMsg("[Teld] flush() : return since network is not connected.");
    return;
  }
  if (bUploading) {
    dumpMsg("[Teld] flush() : return since the previous uploadings are still working");
    return;
  }
  std::string cachePath;
  {
    std::lock_guard<std::mutex> guard(logMutex_);
    cachePath = logCachePath;
  }
  std::optional<std::vector<std::string>> names = listDirectory(cachePath);
  if (!names) {
    dumpMsg("[Teld] flush() : failed to get contents from log cache path.");
  } else {
    for (const std::string& name : *names) {
      dumpMsg("[Teld] flush() : Found " + name);
      const std::string path = cachePath + "/" + name;
      if (!isLogFileCandidate(path)) continue;
      if (checkLogFileValid(path)) {
        lst_ToUploadLogFiles.push_back(path);
      } else {
        removeFile(path);
        dumpMsg("[Teld] flush() : " + path + " is removed since it is invalid.");
      }
    }
  }
  nToUploadCount = static_cast<int64_t>(lst_ToUploadLogFiles.size());
  if (nToUploadCount == 0) {
    dumpMsg("[Teld] flush() : return since no valid log is found");
    return;
  }
  uploadTeldLogs();
}

void Teld::uploadTeldLogs() {
  std::lock_guard<std::mutex> lock(lock_UploadTeldLogs);
  bUploading = true;
  semaphore_Upload.Acquire();
  // Taken whole and sent front to back: erasing each path from the front
  // would move the rest of the list every time.
  std::vector<std::string> batch;
  batch.swap(lst_ToUploadLogFiles);
  for (const std::string& path : batch) sendTeldLog(path);
}

void Teld::sendTeldLog(const std::string& jsonLogFile) {
  // A file not sent is answered at once; it stays where it is.
  auto notSent = [&](const char* why) {
    dumpMsg("[Teld] sendTeldLog failed: " + jsonLogFile + why);
    countAnswer();
  };
  if (!pathExists(jsonLogFile)) return notSent(" could not be found");
  // What was checked may have been swapped since (for a link, a FIFO): a
  // refused read sends nothing, and so deletes nothing.
  std::optional<std::string> text = loadTeldLog(jsonLogFile);
  if (!text) return notSent(" could not be read");
  platform::HttpRequest request;
  request.url = serviceUrl(kSendLogPath);
  // The client writes the Content-Type itself, with the form's boundary.
  request.form = {{"format", "json", "", ""},
                  {"FILE", std::move(*text), jsonLogFile, "text/plain"}};
  request.idleTimeoutSeconds = kUploadIdleTimeoutSeconds;
  request.maxBodyBytes = kMaxUploadAnswerBytes;
  uploadQueue_->Post([this, jsonLogFile, request = std::move(request)] {
    handleUploadAnswer(jsonLogFile, http_.Post(request, &stopping_));
    countAnswer();
  });
}

void Teld::handleUploadAnswer(const std::string& path,
                              const platform::HttpResponse& response) {
  std::string error = response.error;
  std::optional<Json::Value> root;
  if (response.transportOk) root = parseJson(response.body, &error);
  if (!root) {
    dumpMsg("[Teld] sendTeldLog failed: " + path + ", error : " + error);
    return;
  }
  std::string result;
  std::string message;
  if (root->isObject()) {
    if ((*root)["Result"].isString()) result = (*root)["Result"].asString();
    if (root->isMember("Message")) message = messageText((*root)["Message"]);
  }
  if (result == "SUCCESS") {
    const bool removed = removeFile(path);
    {
      std::lock_guard<std::mutex> guard(settingsMutex_);
      if (bFirstUse) {
        bFirstUse = false;
        if (j_Teld) j_Teld->init_Flsuh = 0;
      }
    }
    dumpMsg("[Teld] sendTeldLog successfully : " + path + ", has been removed : " +
            (removed ? "true" : "false"));
    return;
  }
  bool removed = false;
  if (!checkLogFileValid(path)) removed = removeFile(path);
  dumpMsg("[Teld] sendTeldLog failed: " + path + ", message : " + message +
          ", bas been removed : " + (removed ? "true" : "false"));
}

void Teld::countAnswer() {
  if (nToUploadCount.fetch_sub(1) == 1) {
    bUploading = false;
    semaphore_Upload.Release();
  }
}

}  // namespace teld
