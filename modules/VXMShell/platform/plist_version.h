// The version text of a driver's XML property list, and the comparison that
// says whether the application's copy of the driver is newer.
#ifndef MODULES_VXMSHELL_PLATFORM_PLIST_VERSION_H_
#define MODULES_VXMSHELL_PLATFORM_PLIST_VERSION_H_

#include <string>

namespace vxm {

// The <string> value that follows <key>|key|</key> in the top dictionary of
// an XML property list; false when the text has none. Entities in the value
// are not decoded (version texts have none).
bool PlistStringValue(const std::string& text, const char* key, std::string* value);
// The same from a file (at most 1 MiB is read).
bool PlistFileStringValue(const std::string& path, const char* key, std::string* value);
// Compares dot-separated versions component by component (text that is no
// number counts as 0); true when the first differing component is greater
// in |candidate|. Ends when either runs out.
bool IsNewerVersion(const std::string& installed, const std::string& candidate);

}  // namespace vxm

#endif  // MODULES_VXMSHELL_PLATFORM_PLIST_VERSION_H_
