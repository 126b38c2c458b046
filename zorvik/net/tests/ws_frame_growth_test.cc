// How often the frame reader copies what it holds while one large message
// arrives in many reads: every allocation of the program is counted.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zorvik/net/ws_frame.h"

namespace {

// Allocations of at least this size are the reader's buffer growing.
constexpr size_t kLargeAllocation = 256 * 1024;
std::atomic<size_t> g_large_allocations{0};

}  // namespace

void* operator new(size_t size) {
  if (size >= kLargeAllocation) ++g_large_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace zorvik_net_test {
namespace {

namespace net = ZORVIK_NET_NAMESPACE;

std::string BinaryFrameHeader(uint64_t length) {
  std::string header = "\x82\x7f";
  for (int shift = 56; shift >= 0; shift -= 8) header += static_cast<char>((length >> shift) & 0xff);
  return header;
}

TEST(WsFrameReaderGrowth, LargeMessagesInSmallReadsAreCopiedFewTimes) {
  struct Case {
    size_t length;
    size_t read;
  } cases[] = {
      {9600 * 1000, 4096},   // just under the 10 MiB cap, page-sized reads
      {9600 * 1000, 65536},  // socket-buffer-sized reads
      {4800 * 1000, 1500},   // one packet at a time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes in reads of " + std::to_string(c.read));
    std::string stream = BinaryFrameHeader(c.length);
    stream.resize(stream.size() + c.length, 'm');
    net::WsFrameReader reader(false);
    size_t frames = 0, payload = 0;
    const size_t before = g_large_allocations;
    for (size_t at = 0; at < stream.size(); at += c.read) {
      const size_t n = std::min(c.read, stream.size() - at);
      ASSERT_EQ(reader.Read(reinterpret_cast<unsigned char*>(&stream[at]), static_cast<unsigned>(n),
                            [&](const net::WsFrame& f) {
                              ++frames;
                              payload += f.length;
                              return true;
                            }),
                net::WsReadResult::kDone);
    }
    const size_t grown = g_large_allocations - before;
    EXPECT_EQ(frames, 1u);
    EXPECT_EQ(payload, c.length);
    EXPECT_EQ(reader.pending(), 0u);
    // Doubling from 256 KiB to 10 MiB takes six steps; growing by one read
    // at a time would take thousands.
    EXPECT_LE(grown, 12u);
  }
}

}  // namespace
}  // namespace zorvik_net_test
