// The index reader and CheckIndexFile on a fuzzed index beside two small
// stream files.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "zorvik/foundation/index_file.h"
#include "zorvik/foundation/kernel_log.h"

namespace {

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

const std::string& Base() {
  static const std::string base = [] {
    // Quiet: the reader logs every index it reads.
    SetLogMode(nullptr, false, false);
    std::string dir = "/tmp/zorvik_index_fuzz_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    std::string b = dir + "/set";
    for (const char* ext : {".264", ".aac"}) {
      FILE* f = fopen((b + ext).c_str(), "wb");
      if (f) {
        fputs("0123456789", f);
        fclose(f);
      }
    }
    return b;
  }();
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& base = Base();
  FILE* f = fopen((base + ".idx").c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  std::wstring wide = Wide(base);
  zorvik::SIndexEntry* entries = nullptr;
  long long duration = 0;
  unsigned low = 0, video = 0, audio = 0;
  unsigned count = zorvik::ReadIndexFile(&wide[0], &entries, &duration, &low, &video, &audio);
  if (count) {
    volatile int64_t sink = entries[count - 1].pts;
    (void)sink;
  }
  delete[] entries;
  CheckIndexFile(&wide[0]);
  return 0;
}
