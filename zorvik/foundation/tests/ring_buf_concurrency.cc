#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

#include "zorvik/foundation/ring_buf.h"

namespace zorvik {
namespace {

constexpr uint64_t kTotalBytes = 10000000;
constexpr unsigned kSeed = 2026;

// A record: its sequence number, its bytes, then their sum.
unsigned RecordSize(std::mt19937& sizes) { return 12 + sizes() % 3000; }

void Fill(unsigned char* record, unsigned n, uint32_t sequence) {
  memcpy(record, &sequence, 4);
  uint32_t sum = sequence;
  for (unsigned i = 4; i < n - 4; ++i) {
    record[i] = static_cast<unsigned char>(sequence * 31 + i);
    sum += record[i];
  }
  memcpy(record + n - 4, &sum, 4);
}

bool Check(const unsigned char* record, unsigned n, uint32_t sequence) {
  uint32_t stored;
  memcpy(&stored, record, 4);
  if (stored != sequence) return false;
  uint32_t sum = sequence;
  for (unsigned i = 4; i < n - 4; ++i) sum += record[i];
  memcpy(&stored, record + n - 4, 4);
  return stored == sum;
}

TEST(RingBufConcurrency, WriterAndReaderExchangeNoSplitRecords) {
  CRingBuf ring(64 * 1024);
  uint64_t records = 0;
  {
    std::mt19937 sizes(kSeed);
    for (uint64_t bytes = 0; bytes < kTotalBytes; ++records) bytes += RecordSize(sizes);
  }
  std::thread writer([&] {
    std::mt19937 sizes(kSeed);
    std::vector<unsigned char> record(4096);
    for (uint64_t i = 0; i < records; ++i) {
      unsigned n = RecordSize(sizes);
      Fill(record.data(), n, static_cast<uint32_t>(i));
      while (!ring.WriteNoSplit(record.data(), n)) std::this_thread::yield();
    }
  });
  std::mt19937 sizes(kSeed);
  uint64_t bad = 0;
  uint64_t bytes = 0;
  for (uint64_t i = 0; i < records; ++i) {
    unsigned n = RecordSize(sizes);
    unsigned char* p;
    while (!(p = ring.ReadNoSplit(n))) std::this_thread::yield();
    if (!Check(p, n, static_cast<uint32_t>(i))) ++bad;
    bytes += n;
    ring.UnlockRead(n);
  }
  writer.join();
  EXPECT_EQ(0u, bad);
  EXPECT_GE(bytes, kTotalBytes);
  EXPECT_EQ(0u, ring.GetBufferFullness());
}

}  // namespace
}  // namespace zorvik
