// An X server for benchmarks that need windows: Xvfb on a display it picks
// itself, started only when no display is set, for as long as the process
// runs.
#ifndef BENCH_WNDMAC_PRIVATE_DISPLAY_H_
#define BENCH_WNDMAC_PRIVATE_DISPLAY_H_

namespace wndmac_bench {

void EnsureDisplay();

}  // namespace wndmac_bench

#endif  // BENCH_WNDMAC_PRIVATE_DISPLAY_H_
