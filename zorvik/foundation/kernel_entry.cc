// The kernel library's own unit: its entries come from the areas it links
// whole (foundation, and the others as they exist).
#include <dlfcn.h>

namespace zorvik {
namespace {
[[maybe_unused]] constexpr int kKernelEntry = 0;

// The codec library's sound resampler brings in the OpenMP runtime, whose
// start-up makes an allocation it never frees. Unloaded with the kernel, the
// runtime would make it again, and lose it, on every load; kept loaded, it
// makes it once and holds it.
__attribute__((constructor)) void KeepOpenMpRuntimeLoaded() {
  if (void* runtime = dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(runtime);
}
}  // namespace
}  // namespace zorvik
