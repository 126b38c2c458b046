#ifndef TELD_LOGFILE_H_
#define TELD_LOGFILE_H_

#include <cstddef>
#include <optional>
#include <string>

namespace teld {

// The largest log read. A log is closed once it reaches its size limit (4 KiB
// unless the settings file says more); this leaves room for larger limits and
// long event values while bounding the read, the parse and the upload form.
inline constexpr size_t kMaxLogFileBytes = 8u << 20;

// The file's text, ill-formed UTF-8 replaced; none, with a line, when it
// cannot be read or is refused (such a file counts as invalid, and is not
// sent).
std::optional<std::string> loadTeldLog(const std::string& path);

// A log counts as valid when it is a JSON object with "uuid" (a non-empty
// string), the six registration members and a non-empty "event" array of
// objects whose first one has a string "time".
bool checkLogFileValid(const std::string& path);

}  // namespace teld

#endif  // TELD_LOGFILE_H_
