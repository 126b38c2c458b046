#ifndef SKYVANE_PLATFORM_ZIP_WRITER_H_
#define SKYVANE_PLATFORM_ZIP_WRITER_H_

#include <string>

namespace skyvane {
namespace platform {

// Writes a zip at zipPath holding the folder's files and subfolders under
// their names relative to the folder. Symbolic links are left out, so the
// zip never carries what a link points at.
bool zipFolder(const std::string& folder, const std::string& zipPath,
               std::string* error);

}  // namespace platform
}  // namespace skyvane

#endif  // SKYVANE_PLATFORM_ZIP_WRITER_H_
