#include "dovra/session/components_pending.h"

#include "dovra/session/log_output.h"

namespace {

bool Unavailable(const char* operation) {
  printlogger("%s is not available in this build.\n", operation);
  return false;
}

}  // namespace

void Utility::SetDovraUtilityCallback(DovraUtilityCallback, void*) { Unavailable("Utility::SetDovraUtilityCallback"); }
void Utility::SetDovraLogger(void* sink) { DbgSetLogSink(sink); }
void Utility::NetSpeedTestCommandFromServer(const char*) { Unavailable("Utility::NetSpeedTestCommandFromServer"); }
bool Utility::StartUploadNetSpeedTest(NetSpeedTestTarget) { return Unavailable("Utility::StartUploadNetSpeedTest"); }
bool Utility::StartDownloadNetSpeedTest(NetSpeedTestTarget) {
  return Unavailable("Utility::StartDownloadNetSpeedTest");
}
bool Utility::SendClientNotify(const char*, const char*, int, const char*) {
  return Unavailable("Utility::SendClientNotify");
}

void Utility::SetIPQueryPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mtxPaths);
  m_strIPQueryPath = path;
}
void Utility::SetLogUploadPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mtxPaths);
  m_strLogUploadPath = path;
}

bool PhoneLineHandler::InitialConnection(uint16_t) { return Unavailable("PhoneLineHandler::InitialConnection"); }
bool PhoneLineHandler::setInfo(const char*, const char*, const char*, int, const char*, const char*, const char*,
                               const char*, const char*) {
  return Unavailable("PhoneLineHandler::setInfo");
}
void PhoneLineHandler::CloseLink(bool) { Unavailable("PhoneLineHandler::CloseLink"); }
bool PhoneLineHandler::sendInvite() { return Unavailable("PhoneLineHandler::sendInvite"); }
bool PhoneLineHandler::sendCancel() { return Unavailable("PhoneLineHandler::sendCancel"); }
bool PhoneLineHandler::sendDTMF(int) { return Unavailable("PhoneLineHandler::sendDTMF"); }
bool PhoneLineHandler::SetProxyInfo(const char*, unsigned, const char*, const char*) {
  return Unavailable("PhoneLineHandler::SetProxyInfo");
}
bool PhoneLineHandler::SetMessageCallback(QMessageCallback) {
  return Unavailable("PhoneLineHandler::SetMessageCallback");
}
