#include "zorvik/foundation/ticket.h"

#include <new>

#include "zorvik/foundation/kernel_log.h"

namespace zorvik {

namespace {
constexpr unsigned kHeadRoom = 64;
constexpr unsigned kSmallTicket = 50;
}  // namespace

CTicket::CTicket(ITicketManager* owner, unsigned capacity) : m_pOwner(owner) {
  if (capacity == 0) return;
  const size_t block = capacity > kSmallTicket ? static_cast<size_t>(capacity) + kHeadRoom : capacity;
  m_pBlock = new (std::nothrow) unsigned char[block];
  if (!m_pBlock) return;
  m_pData = capacity > kSmallTicket ? m_pBlock + kHeadRoom : m_pBlock;
  m_uCapacity = capacity;
}

CTicket::~CTicket() { delete[] m_pBlock; }

void CTicket::SetDataSize(unsigned size) {
  if (size > m_uCapacity) {
    dprintf("Ticket buffer overrun! need: %d, max: %d\n", size, m_uCapacity);
    return;
  }
  m_uDataSize = size;
  m_nSpare = 0;
}

void CTicket::Free() {
  if (m_pOwner) {
    m_pOwner->ReturnTicket(this);
  } else {
    delete this;
  }
}

CTicketManager::CTicketManager(unsigned count, unsigned size) : m_uCount(count) {
  if (count == 0) return;
  m_allTickets.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    CTicket* ticket = new (std::nothrow) CTicket(this, size);
    m_allTickets.push_back(ticket);
    if (ticket) m_freeList.push_back(ticket);
    m_isFree.push_back(ticket != nullptr);
  }
}

CTicketManager::~CTicketManager() {
  for (CTicket* ticket : m_allTickets) delete ticket;
}

CTicket* CTicketManager::GetFreeTicket() {
  KAutoLock lock(m_lock);
  if (m_freeList.empty()) return nullptr;
  CTicket* ticket = m_freeList.front();
  m_freeList.pop_front();
  m_isFree[IndexOf(ticket)] = false;
  return ticket;
}

uint32_t CTicketManager::GetFreeTicketCount() {
  KAutoLock lock(m_lock);
  return static_cast<uint32_t>(m_freeList.size());
}

int CTicketManager::IndexOf(CTicket* ticket) const {
  for (size_t i = 0; i < m_allTickets.size(); ++i) {
    if (m_allTickets[i] == ticket) return static_cast<int>(i);
  }
  return -1;
}

void CTicketManager::ReturnTicket(CTicket* ticket) {
  if (m_allTickets.empty()) {
    dprintf("[CTicketManager] Error! Ticket return to invalid manager?\n");
    return;
  }
  int index = ticket ? IndexOf(ticket) : -1;
  if (index < 0) {
    dprintf("[CTicketManager] Error! Ticket from invalid owner\n");
    return;
  }
  KAutoLock lock(m_lock);
  if (m_isFree[index]) {
    dprintf("[CTicketManager] Error! Ticket returned twice\n");
    return;
  }
  m_isFree[index] = true;
  m_freeList.push_back(ticket);
}

}  // namespace zorvik
