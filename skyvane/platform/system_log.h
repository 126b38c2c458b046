#ifndef SKYVANE_PLATFORM_SYSTEM_LOG_H_
#define SKYVANE_PLATFORM_SYSTEM_LOG_H_

#include <string>

namespace skyvane {
namespace platform {

// A life-cycle line: the system log and standard error.
void systemLog(const std::string& line);
// A failure line on standard output.
void printLine(const std::string& line);

}  // namespace platform
}  // namespace skyvane

#endif  // SKYVANE_PLATFORM_SYSTEM_LOG_H_
