// The network player's HTTP side on arbitrary bytes: the response header
// reader fed in chunks, and the request built from a hostile path.
#include <cstdint>
#include <string>

#include "zorvik/playback/http_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  zorvik::HttpHeaderReader reader;
  uint32_t step = 1 + data[0] % 97;
  for (size_t at = 1; at < size; at += step) {
    uint32_t chunk = static_cast<uint32_t>(size - at < step ? size - at : step);
    uint32_t offset = 0;
    zorvik::HttpHeaderReader::Result result = reader.Feed(data + at, chunk, &offset);
    if (offset > chunk) __builtin_trap();
    if (result != zorvik::HttpHeaderReader::kNeedMore) break;
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  char request[zorvik::kHttpRequestBufferSize];
  size_t length = 0;
  if (zorvik::BuildStreamRequest("host", text, request, sizeof(request), &length)) {
    if (length >= sizeof(request)) __builtin_trap();
    // Exactly one blank line, at the end: nothing was injected.
    std::string built(request, length);
    if (built.find("\r\n\r\n") != length - 4) __builtin_trap();
    if (built.find('\n') != built.find("\r\nHost: ") + 1) __builtin_trap();
  }
  return 0;
}
