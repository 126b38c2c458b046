#include "zorvik/foundation/file_open.h"

#include <dlfcn.h>
#include <libgen.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "modules/gfxsupport/mac_util.h"
#include "zorvik/foundation/kernel_log.h"

FILE* fopent(wchar_t* path, wchar_t* mode, unsigned timeoutMs) {
  if (path == nullptr || mode == nullptr) return nullptr;
  MacUtil::Utf8 name(path);
  MacUtil::Utf8 how(mode);
  if (name == nullptr || how == nullptr) return nullptr;
  const auto start = std::chrono::steady_clock::now();
  bool retried = false;
  for (;;) {
    FILE* file = fopen(name, how);
    if (file != nullptr) {
      if (retried) zorvik::dprintf("Warning! fopent retries %ls %ls\n", mode, path);
      return file;
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited > std::chrono::milliseconds(timeoutMs)) break;
    retried = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (timeoutMs != 0) {
    zorvik::dprintf("Warning! fopent timeout when %ls %ls\n", mode, path);
  } else {
    zorvik::dprintf("Warning! fopent retries %ls %ls\n", mode, path);
  }
  return nullptr;
}

// Local to the library (the version script exports only listed names).
extern "C" void dummyFuncZorvik() {}

namespace zorvik {

std::string KernelDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&dummyFuncZorvik), &info) == 0 || info.dli_fname == nullptr) return {};
  std::vector<char> copy(info.dli_fname, info.dli_fname + strlen(info.dli_fname) + 1);
  return dirname(copy.data());
}

bool BuildSkinPath(const char* dir, const char* file, char* buffer, size_t size) {
  const int n = snprintf(buffer, size, "%s/Custom/Skin/Standard/media/%s", dir, file);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    if (size > 0) buffer[0] = '\0';
    dprintf("[BuildSkinPath] path too long for %zu bytes: %s\n", size, file);
    return false;
  }
  return true;
}

}  // namespace zorvik
