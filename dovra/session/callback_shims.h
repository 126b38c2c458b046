// Static forwarders from the components' plain function callbacks to the
// one session object (m_pHandler; null while none).
#ifndef DOVRA_SESSION_CALLBACK_SHIMS_H_
#define DOVRA_SESSION_CALLBACK_SHIMS_H_

#include <atomic>

#include "dovra/protocols/phone_line_handler.h"
#include "dovra/session/api/dovra_utility.h"
#include "dovra/session/key_handler.h"
#include "dovra/session/rtc_messages.h"

class DovraNetwork;

class CWSMessageCB {
 public:
  static std::atomic<DovraNetwork*> m_pHandler;
  static void StatusCB(int type, void* p1, unsigned l1, void* p2, unsigned l2, void* p3, unsigned l3);
};

class CRTCOfferCB {
 public:
  static std::atomic<DovraNetwork*> m_pHandler;
  static void StatusCB(RTCMessageType type, void* payload, unsigned long length);
};

class CUtilityMessageCB {
 public:
  static std::atomic<DovraNetwork*> m_pHandler;
  static void StatusCB(void* context, UtilityMessageType type, void* a, void* b, void* c, void* d);
};

class CQMessageCB {
 public:
  static std::atomic<DovraNetwork*> m_pHandler;
  static void StatusCB(VXQMessages type, void* payload, unsigned long length);
};

class CKeyHolderMessageCB {
 public:
  static std::atomic<DovraNetwork*> m_pHandler;
  static void StatusCB(KeyHolderMessages type, void* p1, unsigned long l1, void* p2, unsigned long l2, void* p3,
                       unsigned long l3);
};

#endif  // DOVRA_SESSION_CALLBACK_SHIMS_H_
