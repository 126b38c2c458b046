#ifndef TELD_LOGFILE_H_
#define TELD_LOGFILE_H_

#include <string>

namespace teld {

// The file's text, ill-formed UTF-8 replaced; empty when it cannot be read
// (such a file then counts as invalid).
std::string loadTeldLog(const std::string& path);

// A log counts as valid when it is a JSON object with "uuid" (a non-empty
// string), the six registration members and a non-empty "event" array of
// objects whose first one has a string "time".
bool checkLogFileValid(const std::string& path);

}  // namespace teld

#endif  // TELD_LOGFILE_H_
