// Counts every C++ heap allocation of a benchmark program. Include it in
// exactly one file of the program: it replaces the global operator new.
#ifndef BENCH_COMMON_ALLOCATION_COUNTER_H_
#define BENCH_COMMON_ALLOCATION_COUNTER_H_

#include <atomic>
#include <cstdlib>
#include <new>

namespace vx_bench {
inline std::atomic<long> g_allocations{0};
}  // namespace vx_bench

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  vx_bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

#endif  // BENCH_COMMON_ALLOCATION_COUNTER_H_
