#ifndef TELD_PLATFORM_IDENTITY_H_
#define TELD_PLATFORM_IDENTITY_H_

#include <optional>
#include <string>

namespace teld {
namespace platform {

// The machine's platform id: the first line of the machine-id file without
// surrounding blanks; empty when the file is missing or empty.
std::string ReadPlatformId(const std::string& machineIdPath);
// Login name of the effective user; empty when the user database has none.
std::string LoginName();
// The process name: the last component of the path the program was run by.
std::string ProcessName();
// The user's Downloads folder (the XDG user directory, else ~/Downloads),
// created when missing; nothing when there is no home or it cannot be made.
std::optional<std::string> DownloadsFolder();
// One line to the system log.
void WriteSystemLog(const std::string& line);

}  // namespace platform
}  // namespace teld

#endif  // TELD_PLATFORM_IDENTITY_H_
