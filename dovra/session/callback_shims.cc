#include "dovra/session/callback_shims.h"

#include "dovra/session/dovra_network_object.h"

std::atomic<DovraNetwork*> CWSMessageCB::m_pHandler{nullptr};
std::atomic<DovraNetwork*> CRTCOfferCB::m_pHandler{nullptr};
std::atomic<DovraNetwork*> CUtilityMessageCB::m_pHandler{nullptr};
std::atomic<DovraNetwork*> CQMessageCB::m_pHandler{nullptr};
std::atomic<DovraNetwork*> CKeyHolderMessageCB::m_pHandler{nullptr};

void CWSMessageCB::StatusCB(int type, void* p1, unsigned l1, void* p2, unsigned l2, void* p3, unsigned l3) {
  if (DovraNetwork* handler = m_pHandler.load())
    handler->OnReceiveWSMessage(static_cast<VXServerMessages>(type), p1, l1, p2, l2, p3, l3);
}

void CRTCOfferCB::StatusCB(RTCMessageType type, void* payload, unsigned long length) {
  if (DovraNetwork* handler = m_pHandler.load()) handler->OnReceiveRTCMessage(type, payload, length);
}

void CUtilityMessageCB::StatusCB(void*, UtilityMessageType type, void* a, void* b, void* c, void* d) {
  if (DovraNetwork* handler = m_pHandler.load()) handler->OnReceiveUtilMessage(type, a, b, c, d);
}

void CQMessageCB::StatusCB(VXQMessages type, void* payload, unsigned long length) {
  if (DovraNetwork* handler = m_pHandler.load()) handler->OnReceiveQMessage(type, payload, length);
}

void CKeyHolderMessageCB::StatusCB(KeyHolderMessages type, void* p1, unsigned long l1, void* p2, unsigned long l2,
                                   void* p3, unsigned long l3) {
  if (DovraNetwork* handler = m_pHandler.load()) handler->OnReceiveKeyHolderMessage(type, p1, l1, p2, l2, p3, l3);
}
