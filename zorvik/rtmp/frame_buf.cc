#include "zorvik/rtmp/frame_buf.h"

#include <new>

#include "zorvik/foundation/ring_buf.h"

namespace zorvik {

namespace {
constexpr int64_t kSingleFrameDuration = 100000;
constexpr uint64_t kRingBytesPerKbpsSecond = 192;
}  // namespace

CFrameInfoQueue::CFrameInfoQueue(uint32_t capacity) {
  if (capacity == 0) return;
  m_pRecords.reset(new (std::nothrow) SFrameInfo[capacity]);
  if (m_pRecords) m_uCapacity = capacity;
}

CFrameInfoQueue::~CFrameInfoQueue() = default;

bool CFrameInfoQueue::EnqueueFrame(const SFrameInfo* info) {
  KAutoLock lock(m_lock);
  if (!info || m_uCount >= m_uCapacity) return false;
  m_pRecords[m_uWriteIndex] = *info;
  ++m_uCount;
  m_uWriteIndex = (m_uWriteIndex + 1) % m_uCapacity;
  return true;
}

bool CFrameInfoQueue::PeekFrontFrame(SFrameInfo* info) {
  KAutoLock lock(m_lock);
  if (!info || m_uCount == 0) return false;
  *info = m_pRecords[m_uReadIndex];
  return true;
}

int64_t CFrameInfoQueue::Peek2ndFramePTS() {
  KAutoLock lock(m_lock);
  if (m_uCount < 2) return -1;
  return m_pRecords[(m_uReadIndex + 1) % m_uCapacity].llPTS;
}

bool CFrameInfoQueue::DequeueFrontFrame(SFrameInfo* info) {
  KAutoLock lock(m_lock);
  if (m_uCount == 0) return false;
  if (info) *info = m_pRecords[m_uReadIndex];
  --m_uCount;
  m_uReadIndex = (m_uReadIndex + 1) % m_uCapacity;
  return true;
}

int64_t CFrameInfoQueue::GetDataDuration() {
  KAutoLock lock(m_lock);
  if (m_uCount == 0) return 0;
  if (m_uCount == 1) return kSingleFrameDuration;
  const uint32_t newest = (m_uWriteIndex + m_uCapacity - 1) % m_uCapacity;
  return m_pRecords[newest].llPTS - m_pRecords[m_uReadIndex].llPTS;
}

void CFrameInfoQueue::Reset() {
  KAutoLock lock(m_lock);
  m_uCount = 0;
  m_uWriteIndex = 0;
  m_uReadIndex = 0;
}

uint32_t CFrameInfoQueue::GetCount() {
  KAutoLock lock(m_lock);
  return m_uCount;
}

bool CFrameInfoQueue::IsFull() {
  KAutoLock lock(m_lock);
  return m_uCount >= m_uCapacity;
}

CFrameBuf::CFrameBuf() = default;
CFrameBuf::~CFrameBuf() = default;

bool CFrameBuf::Init(uint32_t framesPerSecond, uint32_t kbps, uint32_t seconds) {
  m_pQueue.reset();
  m_pRing.reset();
  const uint64_t records = static_cast<uint64_t>(framesPerSecond) * seconds;
  const uint64_t bytes = static_cast<uint64_t>(kbps) * seconds * kRingBytesPerKbpsSecond;
  if (records == 0 || bytes == 0 || records > 0xFFFFFFFFu || bytes > 0xFFFFFFFFu) return false;
  std::unique_ptr<CFrameInfoQueue> queue(new (std::nothrow) CFrameInfoQueue(static_cast<uint32_t>(records)));
  std::unique_ptr<CRingBuf> ring(new (std::nothrow) CRingBuf(static_cast<uint32_t>(bytes)));
  if (!queue || !queue->IsValid() || !ring || ring->GetSize() == 0) return false;
  m_pQueue = std::move(queue);
  m_pRing = std::move(ring);
  return true;
}

bool CFrameBuf::AddFrame(const uint8_t* bytes, uint32_t size, int64_t time) {
  // An empty frame has no bytes in the ring to peek, so it could never leave.
  if (!m_pQueue || !m_pRing || !bytes || size == 0) return false;
  if (m_pQueue->IsFull()) return false;
  if (!m_pRing->WriteNoSplit(bytes, size)) return false;
  const SFrameInfo info{size, time};
  return m_pQueue->EnqueueFrame(&info);
}

bool CFrameBuf::PeekFrontFrame(uint8_t** bytes, uint32_t* size, int64_t* time) {
  if (!bytes || !size || !time || !m_pQueue || !m_pRing) return false;
  SFrameInfo info;
  if (!m_pQueue->PeekFrontFrame(&info)) return false;
  unsigned char* block = m_pRing->ReadNoSplit(info.uSize);
  if (!block) return false;
  *bytes = block;
  *size = info.uSize;
  *time = info.llPTS;
  return true;
}

void CFrameBuf::RemoveFrontFrame() {
  if (!m_pQueue || !m_pRing) return;
  SFrameInfo info;
  if (!m_pQueue->DequeueFrontFrame(&info)) return;
  // Repositions as a peek would when the frame was stored at the ring's start.
  m_pRing->ReadNoSplit(info.uSize);
  m_pRing->UnlockRead(info.uSize);
}

void CFrameBuf::Reset() {
  if (m_pRing) m_pRing->Reset();
  if (m_pQueue) m_pQueue->Reset();
}

bool CFrameBuf::ExtendBufSize(int bytes) { return m_pRing && m_pRing->ExtendBufferSize(bytes); }

uint32_t CFrameBuf::GetFrameCount() { return m_pQueue ? m_pQueue->GetCount() : 0; }

int64_t CFrameBuf::GetDataDuration() { return m_pQueue ? m_pQueue->GetDataDuration() : 0; }

uint32_t CFrameBuf::GetRecordCapacity() const { return m_pQueue ? m_pQueue->GetCapacity() : 0; }

uint32_t CFrameBuf::GetRingSize() const { return m_pRing ? m_pRing->GetSize() : 0; }

uint32_t CFrameBuf::GetRingFullness() { return m_pRing ? m_pRing->GetBufferFullness() : 0; }

int64_t CFrameBuf::Peek2ndFramePTS() { return m_pQueue ? m_pQueue->Peek2ndFramePTS() : -1; }

}  // namespace zorvik
