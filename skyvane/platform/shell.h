#ifndef SKYVANE_PLATFORM_SHELL_H_
#define SKYVANE_PLATFORM_SHELL_H_

#include <string>

namespace skyvane {
namespace platform {

// Runs "/bin/sh -c command" with standard output and standard error on one
// pipe and answers everything it wrote; empty when it cannot start.
std::string runShell(const std::string& command);

}  // namespace platform
}  // namespace skyvane

#endif  // SKYVANE_PLATFORM_SHELL_H_
