#ifndef SKYVANE_PLATFORM_HTTP_UPLOAD_H_
#define SKYVANE_PLATFORM_HTTP_UPLOAD_H_

#include <string>
#include <utility>
#include <vector>

namespace skyvane {
namespace platform {

// A multipart/form-data POST: the file part "FILE" first (streamed from
// filePath, never held in memory), then one text part per field.
struct UploadForm {
  std::string url;
  std::string caFile;    // added to the system store; none when empty
  std::string filePath;
  std::string fileName;  // as sent in the part header
  std::vector<std::pair<std::string, std::string>> fields;
  long connectTimeoutSeconds = 30;
  long stallSeconds = 60;  // ends a transfer that moves nothing this long
  long totalSeconds = 600;  // ends the whole transfer, moving or not
};

// Only the size of the answer's body is used; a longer answer ends the
// transfer as a failure (a thank-you or error page is a few KiB).
inline constexpr size_t kMaxAnswerBytes = 1u << 20;

struct UploadResult {
  bool answered = false;  // an HTTP answer arrived, whatever its status
  long status = 0;
  size_t bodySize = 0;    // the body itself is not kept
  std::string error;      // the client's description when !answered
};

// Blocks until the answer or an error. The peer's chain and host name are
// verified; only https is spoken.
UploadResult postForm(const UploadForm& form);

}  // namespace platform
}  // namespace skyvane

#endif  // SKYVANE_PLATFORM_HTTP_UPLOAD_H_
