/*
 * Offers plain C entries through which a host makes and frees a key holder and directs its log.
 * CreateSentor passes ownership to the caller, who gives the holder back through ReleaseSentor;
 * the virtual destructor lets it be deleted through the interface.
 */
#include "dovra/platform/sentor/key_holder.h"
#include "dovra/platform/sentor/sentor.h"
#include "vx_utility/logging.h"

extern "C" {

__attribute__((visibility("default"))) bool CreateSentor(sentor::CKeyHolder** out) {
  if (!out) return false;
  auto* holder = new sentor::KeyHolder;
  if (!holder->ok()) {
    sentor::SentorLog("CreateSentor: key generation failed.\n");
    delete holder;
    *out = nullptr;
    return false;
  }
  *out = holder;
  return true;
}

__attribute__((visibility("default"))) bool ReleaseSentor(sentor::CKeyHolder* holder) {
  if (!holder) return false;
  delete holder;
  return true;
}

__attribute__((visibility("default"))) bool SentorSetLogSink(void* sink) {
  sentor::SetSentorLogSink(static_cast<vx_utility::LogSink*>(sink));
  return true;
}

}  // extern "C"
