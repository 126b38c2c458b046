#ifndef TELD_PLATFORM_HTTP_CLIENT_H_
#define TELD_PLATFORM_HTTP_CLIENT_H_

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace teld {
namespace platform {

struct MultipartField {
  std::string name;
  std::string content;
  std::string fileName;     // none when empty
  std::string contentType;  // none when empty
};

struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // sent when form is empty
  std::vector<MultipartField> form;  // a multipart body; the client writes
                                     // the Content-Type with its boundary
  std::string acceptEncoding;        // answers decoded by the client
  long totalTimeoutMs = 0;           // 0: none
  long idleTimeoutSeconds = 0;       // 0: none
  size_t maxBodyBytes = 64 << 10;    // the answer's body, decoded; a longer
                                     // one ends the transfer as a failure
};

struct HttpResponse {
  bool transportOk = false;
  std::string error;  // the client's description when !transportOk
  long status = 0;    // 0 when no HTTP response arrived
  std::string body;
};

// HTTPS requests over libcurl. The peer's chain is verified against the
// system store plus an optional extra CA file, and its host name checked.
class HttpClient {
 public:
  explicit HttpClient(std::string extraCaFile);

  // Blocks until the answer, an error or a time-out; a set abort flag ends
  // the transfer early.
  HttpResponse Post(const HttpRequest& request,
                    const std::atomic<bool>* abort) const;

 private:
  std::string extraCaFile_;
};

}  // namespace platform
}  // namespace teld

#endif  // TELD_PLATFORM_HTTP_CLIENT_H_
