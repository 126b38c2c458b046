#include "dovra/session/components_pending.h"

#include "dovra/session/log_output.h"

namespace {

bool Unavailable(const char* operation) {
  printlogger("%s is not available in this build.\n", operation);
  return false;
}

}  // namespace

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
