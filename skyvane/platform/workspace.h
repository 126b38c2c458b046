#ifndef SKYVANE_PLATFORM_WORKSPACE_H_
#define SKYVANE_PLATFORM_WORKSPACE_H_

#include <string>

namespace skyvane {
namespace platform {

// Opens a web address with the desktop's default handler; false on failure.
bool openURL(const std::string& url);
// Opens a file-manager window on a folder; false on failure.
bool openFolder(const std::string& path);

}  // namespace platform
}  // namespace skyvane

#endif  // SKYVANE_PLATFORM_WORKSPACE_H_
