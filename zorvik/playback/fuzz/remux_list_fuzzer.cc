// The remux list reader on arbitrary bytes: every name it returns is plain,
// and the names with their line ends rebuild the bytes they came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "zorvik/playback/remux_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::vector<std::string> names;
  std::string bad;
  bool ok = zorvik::ParseRemuxList(text, size, &names, &bad);
  size_t at = 0;
  for (const std::string& name : names) {
    if (!zorvik::IsPlainFileName(name)) abort();
    if (name.size() > zorvik::kRemuxListLineMax) abort();
    if (std::string(text + at, name.size()) != name) abort();
    at += name.size();
    if (at < size && text[at] == '\r' && at + 1 < size && text[at + 1] == '\n') ++at;
    if (at < size && text[at] == '\n') ++at;
  }
  if (ok && at != size) abort();
  return 0;
}
