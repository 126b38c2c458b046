// Buffer tickets that the kernel's worker stages hand to each other, and the
// fixed pools they circulate in.
#ifndef ZORVIK_FOUNDATION_TICKET_H_
#define ZORVIK_FOUNDATION_TICKET_H_

#include <cstdint>
#include <deque>
#include <vector>

#include "modules/gfxsupport/kcritsec.h"

namespace zorvik {

class CTicket;

class ITicketManager {
 public:
  virtual void ReturnTicket(CTicket* ticket) = 0;
};

class CTicket {
 public:
  // A capacity above 50 bytes gets 64 bytes of head room in front of the
  // data; allocation failures leave the buffer null.
  CTicket(ITicketManager* owner, unsigned capacity);
  ~CTicket();
  CTicket(const CTicket&) = delete;
  CTicket& operator=(const CTicket&) = delete;

  unsigned char* GetBuffer() const { return m_pData; }
  uint32_t GetDataSize() const { return m_uDataSize; }
  uint32_t GetMaxBufferSize() const { return m_uCapacity; }
  int GetAudDropTime() const { return m_nAudDropTime; }
  void SetAudDropTime(int ms) { m_nAudDropTime = ms; }
  // A size above the capacity is refused with a log line; the old size stays.
  void SetDataSize(unsigned size);
  // Back to the owning pool, or deleted when the ticket has none.
  void Free();
  ITicketManager* GetOwner() const { return m_pOwner; }

 private:
  int32_t m_nAudDropTime = -1;
  unsigned char* m_pData = nullptr;
  unsigned char* m_pBlock = nullptr;
  uint32_t m_uCapacity = 0;
  uint32_t m_uDataSize = 0;
  ITicketManager* m_pOwner;

 public:
  // Media time of the data in 100-ns units, read and written by the stages.
  int64_t m_llTimeStamp = 0;

 private:
  int32_t m_nSpare = 0;
};

class CTicketManager final : public ITicketManager {
 public:
  CTicketManager(unsigned count, unsigned size);
  ~CTicketManager();
  CTicketManager(const CTicketManager&) = delete;
  CTicketManager& operator=(const CTicketManager&) = delete;

  // The oldest free ticket, or null.
  CTicket* GetFreeTicket();
  uint32_t GetFreeTicketCount();
  // Refuses, with a log line, a ticket of another pool and one that is
  // already free.
  void ReturnTicket(CTicket* ticket) override;

 private:
  int IndexOf(CTicket* ticket) const;

  KCritSec m_lock;
  uint32_t m_uCount;
  std::deque<CTicket*> m_freeList;
  std::vector<CTicket*> m_allTickets;
  std::vector<bool> m_isFree;
};

}  // namespace zorvik

#endif  // ZORVIK_FOUNDATION_TICKET_H_
