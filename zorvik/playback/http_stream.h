// The HTTP/1.0 side of the network player: the GET request of a stream
// record and the response header that comes back before its body.
#ifndef ZORVIK_PLAYBACK_HTTP_STREAM_H_
#define ZORVIK_PLAYBACK_HTTP_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace zorvik {

constexpr unsigned kHttpHeaderBufferSize = 2048;
constexpr unsigned kHttpRequestBufferSize = 2048;

// UTF-8 form of a wide (UTF-32) string; empty when a value is no code point.
std::string WideToUtf8(const wchar_t* text);

// "GET <path> HTTP/1.0\r\nHost: <host>\r\n\r\n" into out (capacity bytes,
// terminated). Refuses (false, with a log line) a host or path holding
// control characters or spaces, an empty host, and a request that would not
// fit; path bytes above 0x7F are percent-encoded.
bool BuildStreamRequest(const std::string& host, const std::string& path, char* out, size_t capacity,
                        size_t* length);

// The path without its query string, for log lines.
std::string PathForLog(const std::string& path);

// Gathers a response header of at most 2048 bytes across chunks.
class HttpHeaderReader {
 public:
  enum Result {
    // The blank line has not come yet.
    kNeedMore,
    // The header ended with a 200 status; *bodyOffset is where the body
    // starts in the chunk just given.
    kBody,
    // The status line is not HTTP/1.x 200.
    kRefused,
  };

  Result Feed(const uint8_t* data, uint32_t size, uint32_t* bodyOffset);
  void Reset() { m_uGathered = 0; }
  uint32_t gathered() const { return m_uGathered; }
  // The status code of the status line; 0 when it is no HTTP/1.x line.
  int status() const { return m_nStatus; }
  // "Content-Length:" of the header (at most 10 digits); -1 when absent or
  // out of range.
  long long contentLength() const { return m_llContentLength; }
  // "Location:" of the header, blanks around it left out; empty when absent.
  const std::string& location() const { return m_Location; }

 private:
  void ParseHeader(uint32_t length);
  // The first field named `field` (with its leading CR LF) in the header's
  // `length` bytes: *value is where its value starts, past the blanks.
  bool FindField(const char* field, uint32_t length, uint32_t* value) const;

  char m_Buffer[kHttpHeaderBufferSize];
  uint32_t m_uGathered = 0;
  int m_nStatus = 0;
  long long m_llContentLength = -1;
  std::string m_Location;
};

// A redirect's target: "http://host[:port]/path", "https://host/path" (port
// 443) or "/path" on the current host and port. False for anything else.
bool SplitLocation(const std::string& location, std::string* host, uint32_t* port, std::string* path);

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_HTTP_STREAM_H_
