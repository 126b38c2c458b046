#include "skyvane/CrashReporter.h"

#include <uuid/uuid.h>

#include <utility>

#include "skyvane/MacDumper.h"
#include "skyvane/MiscUtility.h"
#include "skyvane/PyDumper.h"
#include "skyvane/Settings.h"
#include "skyvane/Text.h"
#include "skyvane/XMLManager.h"
#include "skyvane/platform/dispatch.h"
#include "skyvane/platform/files.h"
#include "skyvane/platform/system_log.h"
#include "skyvane/platform/zip_writer.h"
#include "teld/api/teld.h"

namespace skyvane {

namespace {

std::string newTokenId() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_upper(uuid, text);
  return text;
}

std::string deviceId() {
  char uuid[TELD_UUID_CAPACITY] = {0};
  Teld_GetUUID(uuid, sizeof uuid);
  return uuid;
}

// The system crash agent has no counterpart here; the steps stay visible.
void crashAgent(const char* what) {
  platform::printLine(std::string("[CrashReporter][crashAgent] no system crash "
                                  "agent to ") + what + " on this platform");
}

}  // namespace

CrashReporter::CrashReporter() = default;

void CrashReporter::removeReport() {
  const std::string folder = Util::getTempFolder();
  if (folder.empty()) return;
  if (platform::exists(folder)) platform::removeItem(folder);
  if (platform::exists(folder + ".zip")) platform::removeItem(folder + ".zip");
}

void CrashReporter::run() {
  if (!Util::isExecValid()) return;
  if (Util::getUserType() == "Admin") crashAgent("unload");
  logUsageSession();
  if (iniMgr.get("pylog").empty()) {
    dumper = std::make_unique<MacDumper>();
  } else {
    dumper = std::make_unique<PyDumper>();
  }
  removeReport();
  collect(3);
}

void CrashReporter::logUsageSession() {
  Teld_Init(kSkyvaneVendorId, "GlobalExpID=0");
  const std::string apreg = iniMgr.get("apreg");
  const TeldValue registration = TeldString(apreg.c_str());
  Teld_Config(CFG_APREG, &registration);
  Teld_Log("SKYVANE_SESSION_SUCCESS", "0");
  const std::string func = iniMgr.get("func");
  if (!func.empty()) Teld_Log("SKYVANE_APP_FUNCTION_NAME", func.c_str());
  Teld_Uninit(true);
}

void CrashReporter::collect(int retry) {
  // Without a collector the INI was invalid and there is no report folder.
  if (!dumper || !Util::isExecValid()) return;
  const std::string folder = Util::getTempFolder();
  Util::createFolder(folder, true);
  dumper->dump(retry);
  makeCrashInfo();
  XMLManager::saveXML(appendPathComponent(folder, "CrashRpt.xml"), crashInfo);
  copyLogFiles();
}

void CrashReporter::send(const std::string& comment, const std::string& mail,
                         std::function<void(bool)> completion) {
  if (!dumper || !Util::isExecValid()) {
    platform::printLine("[CrashReporter][send] no report to send: the INI "
                        "names no crashed program");
    platform::runOnMain([completion = std::move(completion)] {
      if (completion) completion(false);
    }, 0);
    return;
  }
  removeReport();
  int64_t retry = 60;
  if (!parseDecimal(iniMgr.get("retry", "60"), &retry)) {
    platform::printLine("[CrashReporter][send] retry \"" + iniMgr.get("retry") +
                        "\" is no decimal integer; 60 is used");
    retry = 60;
  }
  // Beyond a day of waiting the search is bounded anyway.
  if (retry > 86400) retry = 86400;
  if (retry < -1) retry = -1;
  collect(static_cast<int>(retry));
  const std::string folder = Util::getTempFolder();
  std::string error;
  if (!platform::zipFolder(folder, folder + ".zip", &error)) {
    platform::printLine("[CrashReporter][send] " + error);
  }
  crashInfo["PROBDESC"] = comment;
  crashInfo["EMAIL_GDPR"] = mail;
  WerManager::upload(crashInfo, std::move(completion));
}

void CrashReporter::cleanUp(bool keepReport) {
  if (!Util::isExecValid()) return;
  if (!keepReport) removeReport();
  if (Util::getUserType() == "Admin") crashAgent("load");
}

std::string CrashReporter::getPrivacyURL() {
  INIManager ini;
  const std::string product = ini.get("PRODUCTNAME") == "Yorn" ? "Yorn" : "";
  return "https://" + Settings::privacyHost() +
         "/prog/ap/privacy-redirect.jsp?Product=" + percentEncode(product) +
         "&LANGUAGE=" + percentEncode(ini.get("lang"));
}

void CrashReporter::storeCollectorFacts() {
  std::string errorType, exceptionCode, funcName, modName, modVer, offset;
  if (const auto* mac = dynamic_cast<const MacDumper*>(dumper.get())) {
    errorType = "Mac";
    exceptionCode = "EXC_CRASH";
    funcName = mac->strFuncName;
    modName = mac->strModName;
    modVer = "(Unknown)";
    offset = mac->strOffset;
  } else if (const auto* py = dynamic_cast<const PyDumper*>(dumper.get())) {
    errorType = "Python";
    exceptionCode = py->strExceptionCode;
    funcName = py->strFuncName;
    modName = py->strModName;
    modVer = "(Unknown)";
    offset = py->strOffset;
  }
  crashInfo["ERRORTYPE"] = errorType;
  crashInfo["EXCEPTIONCODE"] = exceptionCode;
  crashInfo["FUNCNAME"] = funcName;
  crashInfo["MODNAME"] = modName;
  crashInfo["MODVER"] = modVer;
  crashInfo["OFFSET"] = offset;
}

void CrashReporter::makeCrashInfo() {
  crashInfo["APPLANGUAGE"] = iniMgr.get("lang", "ENU");
  crashInfo["APPNAME"] = iniMgr.get("exec");
  crashInfo["APPVER"] = iniMgr.get("APPVER");
  crashInfo["PROCESSID"] = iniMgr.get("pid", "0");
  crashInfo["PRODUCTNAME"] = iniMgr.get("PRODUCTNAME");
  crashInfo["SR"] = iniMgr.get("SR");
  crashInfo["VERSIONNAME"] = iniMgr.get("VERSIONNAME");
  crashInfo["VERSIONTYPE"] = iniMgr.get("VERSIONTYPE");
  storeCollectorFacts();
  crashInfo["CPUNAME"] = trim(Util::runShell(
      "sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1"));

  const std::string start = iniMgr.get("start", "0");
  std::string mtbf = "0";
  if (start != "0") {
    int64_t started = 0;
    const int64_t now = Util::currentTime();
    if (parseDecimal(start, &started) &&
        !__builtin_sub_overflow(now, started, &started)) {
      mtbf = std::to_string(started);
    } else {
      platform::printLine("[CrashReporter][makeCrashInfo] start \"" + start +
                          "\" gives no MTBF; 0 is stored");
    }
  }
  crashInfo["MTBF"] = mtbf;
  crashInfo["OSTYPE"] = Util::getOSType();
  crashInfo["RAMSIZE"] = Util::getRAMSize();
  crashInfo["TOKENID"] = newTokenId();
  crashInfo["UUID"] = deviceId();
  crashInfo["USERTYPE"] = Util::getUserType();
  crashInfo["VGANAME"] = Util::getStringBetween(
      "Chipset Model: ", "\n",
      Util::runShell("lspci 2>/dev/null | sed -n "
                     "'s/^.*VGA compatible controller: /Chipset Model: /p'"));
  crashInfo["CLIENTTYPE"] = "Mac";
  crashInfo["WERVERSION"] = "2.0.1108";
}

void CrashReporter::copyLogFiles() {
  const std::string logs = iniMgr.get("log");
  if (logs.empty()) return;
  const std::string folder = Util::getTempFolder();
  for (const std::string& piece : split(logs, ",", true)) {
    const std::string path = expandTilde(piece);
    if (!platform::exists(path)) continue;
    Util::copyItem(path, appendPathComponent(folder, lastPathComponent(path)));
  }
}

}  // namespace skyvane
